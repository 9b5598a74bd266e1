/*
 * Formats moments in local time and reads a wall clock that tests can replace; one mutex guards
 * that clock, so setting and reading it from different threads do not race.
 */
#include "text/time.hpp"

#include <mutex>

namespace {
std::mutex g_clock_mutex;
WallClock g_clock;
}  // namespace

std::string format_local_time(std::time_t t, const char* pattern) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[256];
    // strftime returns 0 when the result would not fit in the 256 bytes, so such a pattern yields
    // an empty string.
    size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string format_local_now(const char* pattern) { return format_local_time(wall_now(), pattern); }

void set_wall_clock(WallClock clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

std::time_t wall_now() {
    std::lock_guard lock(g_clock_mutex);
    // An empty clock, the default or one set empty, falls back to the system time.
    if (g_clock) return g_clock();
    return std::time(nullptr);
}
