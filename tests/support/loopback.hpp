#pragma once
// Talking to a server on 127.0.0.1 over plain sockets.
#include <chrono>
#include <string>

// A connected socket, or -1 when the port refuses.
int connect_loopback(int port);
// Everything the peer sends until it closes; "<still open>" is appended when it has not closed
// within `limit`.
std::string read_until_closed(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Sends `request` on a new connection and returns the whole answer ("<refused>" when refused).
std::string send_request(int port, const std::string& request);
