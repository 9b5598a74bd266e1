#pragma once
// Talking to a server on 127.0.0.1 over plain sockets.
#include <chrono>
#include <string>
#include <vector>

#include "support/hang_guard.hpp"

// A connected socket, or -1 when the port refuses.
int connect_loopback(int port);
// Everything the peer sends until it closes; "<still open>" is appended when it has not closed
// within `limit` (by default the hang guard).
std::string read_until_closed(int fd, std::chrono::milliseconds limit = HANG_GUARD);
// Sends `request` on a new connection and returns the whole answer ("<refused>" when refused).
std::string send_request(int port, const std::string& request);

// The words that run a program as another, unprivileged user ("nobody", uid and gid 65534)
// when put before its arguments; empty when this process cannot switch to that user.
std::vector<std::string> as_other_user();
