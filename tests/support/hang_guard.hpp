#pragma once
// How long a test waits for what must come (another program's answer or end, a thread's work, a
// file another process writes) before it counts as hung. A guard against a hang, never a speed
// figure: on a slow machine under heavy load (a sanitizer build beside other builds) a wait takes
// many times as long as on an idle one, and a passing test never waits the guard out. Speed is
// measured by the programs under bench/.
//
// A test that tells "ended by the mechanism under test" from "waited for something else" makes
// that something else last far longer than the guard (a helper that sleeps LONGER_THAN_HANG_GUARD)
// and expects the end within HANG_GUARD.
#include <chrono>
#include <string>
#include <thread>

inline constexpr std::chrono::seconds HANG_GUARD{120};
// How long a helper program waits that must not be waited for, and that wait as a shell command.
inline constexpr std::chrono::seconds LONGER_THAN_HANG_GUARD{300};
inline const std::string SLEEP_LONGER_THAN_HANG_GUARD = "sleep " + std::to_string(LONGER_THAN_HANG_GUARD.count());

// Asks `done` every `step` until it answers true or `limit` has passed; returns its last answer.
template <class Done>
bool wait_until(Done&& done, std::chrono::steady_clock::duration limit = HANG_GUARD,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}
