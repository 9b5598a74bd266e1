#pragma once
#include <cstddef>
#include <string>

// Fills `out` with bytes from the kernel's random source (getrandom). Returns false on failure.
bool random_bytes(void* out, size_t n);
// Lower-case hex text of `nbytes` random bytes (2 * nbytes digits).
std::string random_hex_token(size_t nbytes);
