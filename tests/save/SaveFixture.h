// The save fixture lives beside the answer save's tests; the session guard's tests reach it here.
#pragma once

#include "../screen/SaveFixture.h"
