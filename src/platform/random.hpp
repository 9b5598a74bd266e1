#pragma once
#include <cstddef>
#include <string>

#include "text/result.hpp"

// Fills `out` with bytes from the kernel's random source (getrandom). Returns false on failure.
bool random_bytes(void* out, size_t n);
// Lower-case hex text of `nbytes` random bytes (2 * nbytes digits), or the random source's
// error; callers pass that on as their own failure.
Result<std::string> random_hex_token(size_t nbytes);
