#pragma once
// Local date and time.
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

// strftime-style formatting of a moment in local time ("%Y-%m-%d %H:%M" and so on).
std::string format_local_time(std::time_t t, const char* pattern);
// The same for the current time of `now_fn` (the wall clock unless a test replaced it).
std::string format_local_now(const char* pattern);

// The wall clock the program reads; tests replace it to get fixed stamps.
using WallClock = std::function<std::time_t()>;
void set_wall_clock(WallClock clock);  // empty restores the real clock
std::time_t wall_now();
