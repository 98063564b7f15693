// Key material of the kit.
#pragma once

#include <cstddef>
#include <string>

namespace kamkit {

// n bytes from the system's random source (/dev/urandom). Throws std::runtime_error when it cannot be read.
std::string RandomBytes(std::size_t n);

}  // namespace kamkit
