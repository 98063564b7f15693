// The limit of every wait that ends as soon as what it waits for happens (a watchdog, a wait for a
// window or a script): it only catches a hang, so it lies far beyond the slowness of a loaded machine
// and below the suite's limit per test (ctest --timeout 600), where the failure still says what hung.
#pragma once

namespace dm::test {

constexpr int kHangMs = 120000;

}  // namespace dm::test
