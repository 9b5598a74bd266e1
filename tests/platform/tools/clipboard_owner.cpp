// A stand-in for another program holding the X clipboard, for the tests of the clipboard read.
//
//   pn_clipboard_owner <file> <mode> <chunk> [<pause ms>]
//
// Takes the CLIPBOARD selection on $DISPLAY, prints "ready" once it holds it, and answers
// requests until another client takes the selection or it is ended; it prints "transfer" each time
// it has announced an incremental transfer to a requestor. Modes:
//   utf8    serves the file's bytes as UTF8_STRING (and TARGETS); other forms are refused
//   string  serves them as STRING only
//   refuse  refuses every request
//   mute    never answers
//   stall   announces an incremental transfer and then hands over nothing
//   slow    as utf8, each increment handed over <pause ms> (default 3000) after it was asked for
//   as:<type>  answers a request for any form but TARGETS with the file's bytes in a property
//              of type <type> (an atom's name: "image/png", "STRING"), whatever form was asked
// A text longer than <chunk> bytes is handed over in increments of <chunk> bytes (the INCR
// transfer); <chunk> 0 writes any text at once.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace {

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void notify(xcb_connection_t* c, const xcb_selection_request_event_t& req, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = req.time;
    n.requestor = req.requestor;
    n.selection = req.selection;
    n.target = req.target;
    n.property = property;
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
}

// An incremental transfer under way: the requestor's window and property, and what is left.
struct Transfer {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    size_t sent = 0;
    bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <file> <mode> <chunk> [<pause ms>]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mode = argv[2];
    const size_t chunk = std::strtoul(argv[3], nullptr, 10);
    const auto pause = std::chrono::milliseconds(mode == "slow" ? (argc == 5 ? std::strtol(argv[4], nullptr, 10) : 3000) : 0);

    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int k = 0; k < screen_number; ++k) xcb_screen_next(&it);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD"), targets = atom(c, "TARGETS"), incr = atom(c, "INCR");
    const bool any_form = mode.starts_with("as:");
    const xcb_atom_t served = mode == "string" ? xcb_atom_t(XCB_ATOM_STRING)
                              : any_form       ? atom(c, std::string_view(mode).substr(3))
                                               : atom(c, "UTF8_STRING");

    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owning = owner && owner->owner == window;
    std::free(owner);
    if (!owning) return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    Transfer transfer;
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(ev);
            break;
        }
        if (type == XCB_SELECTION_REQUEST && mode != "mute") {
            const auto req = *reinterpret_cast<const xcb_selection_request_event_t*>(ev);
            const xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
            if (mode == "refuse") {
                notify(c, req, XCB_ATOM_NONE);
            } else if (req.target == targets) {
                const xcb_atom_t list[] = {targets, served};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
                notify(c, req, property);
            } else if (req.target != served && !any_form) {
                notify(c, req, XCB_ATOM_NONE);
            } else if ((chunk == 0 || text.size() <= chunk) && mode != "stall") {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, served, 8,
                                    static_cast<uint32_t>(text.size()), text.data());
                notify(c, req, property);
            } else {
                // Announce the size, then hand over an increment each time the requestor
                // deletes the property.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req.requestor, XCB_CW_EVENT_MASK, &events);
                const auto size = static_cast<uint32_t>(text.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, incr, 32, 1, &size);
                transfer = Transfer{req.requestor, property, served, 0, false};
                notify(c, req, property);
                std::printf("transfer\n");
                std::fflush(stdout);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && mode != "stall") {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (p->window == transfer.window && p->atom == transfer.property && p->state == XCB_PROPERTY_DELETE &&
                !transfer.done) {
                std::this_thread::sleep_for(pause);
                const size_t n = std::min(chunk, text.size() - transfer.sent);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.window, transfer.property, transfer.type, 8,
                                    static_cast<uint32_t>(n), text.data() + transfer.sent);
                transfer.sent += n;
                if (n == 0) transfer.done = true;  // the empty increment ends the text
                xcb_flush(c);
            }
        }
        std::free(ev);
    }
    xcb_disconnect(c);
    return 0;
}
