#pragma once
// A one-shot HTTP server on the loopback interface that hands one page to a browser exactly
// once. The page's address holds a fresh random token; only loopback peers whose socket belongs
// to the user running this program, and that name the server's own host and port, are
// answered, and only the first complete GET gets the page. Any other peer is closed at once.
// The server runs on a detached thread of its own ("pn-print-server") and ends by itself:
// 120 s after it started when nobody fetched the page, 5 s after serving it.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "text/result.hpp"

struct PrintServerOptions {
    // How long one connection may take to send its whole request head.
    std::chrono::milliseconds head_timeout{3000};
    // How long a write of an answer may block.
    std::chrono::milliseconds send_timeout{10000};
    // The server ends this long after it started when the page was not served...
    std::chrono::milliseconds wait_limit{120000};
    // ...and this long after it served the page.
    std::chrono::milliseconds linger_after_serving{5000};
    // Set once the page has been written whole in answer to a GET (when given).
    std::shared_ptr<std::atomic<bool>> served;
    // Set once a request for the page has been refused with "410 Gone" (when given).
    std::shared_ptr<std::atomic<bool>> refused;
};

// Binds 127.0.0.1 on a port the system picks and starts the server thread with the page and
// the content security policy it was written with (sent as a header on every answer). Returns
// "http://127.0.0.1:{port}/print/{token}", or the failing step's error.
Result<std::string> start_print_server(std::string page, std::string policy, const PrintServerOptions& options = {});
