/*
 * Draws n bytes from the system's random device and throws when fewer arrive, so no short key is
 * returned.
 */
#include "RandomBytes.h"

#include <fstream>
#include <stdexcept>

namespace kamkit {

std::string RandomBytes(std::size_t n) {
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string bytes(n, '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(n)))
        throw std::runtime_error("cannot read /dev/urandom");
    return bytes;
}

}  // namespace kamkit
