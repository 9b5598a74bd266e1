/*
 * Reads bytes from getrandom, looping until the whole buffer is filled, and turns them into
 * lower-case hex tokens.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.hpp"

bool random_bytes(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < n) {
        // getrandom may return fewer bytes than asked for; the loop asks again for the rest.
        ssize_t r = ::getrandom(p + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

Result<std::string> random_hex_token(size_t nbytes) {
    // With nbytes 0 nothing is read and the token is empty.
    std::string bytes(nbytes, '\0');
    // Without the kernel's random source no token is unpredictable: report it, make none.
    if (!random_bytes(bytes.data(), nbytes)) return Error{"the system random source failed: " + errno_text(errno)};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(nbytes * 2);
    for (unsigned char b : bytes) {
        // High nibble first: byte 167 gives 'a' (167 >> 4 = 10), then '7' (167 & 15).
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
