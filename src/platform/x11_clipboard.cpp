// The X clipboard through XCB. The reader: a connection and an unmapped window of its own, the
// selection converted into a property of that window, and large texts taken increment by
// increment. The owner: a connection, an unmapped window and a thread of its own answering
// other programs' requests, large texts handed over increment by increment. XCB reports a
// broken connection or a refused request as a value, never by ending the program.
#include "platform/x11_clipboard.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "text/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

enum AtomIndex { CLIPBOARD, UTF8_STRING, TEXT_PLAIN_UTF8, STRING, INCR, PN_PASTE, TARGETS, ATOM_COUNT };
constexpr std::array<std::string_view, ATOM_COUNT> ATOM_NAMES = {
    "CLIPBOARD", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "INCR", "PN_PASTE", "TARGETS"};

bool intern_atoms(xcb_connection_t* c, std::array<xcb_atom_t, ATOM_COUNT>& atoms) {
    std::array<xcb_intern_atom_cookie_t, ATOM_COUNT> cookies{};
    for (size_t k = 0; k < ATOM_COUNT; ++k)
        cookies[k] = xcb_intern_atom(c, 0, static_cast<uint16_t>(ATOM_NAMES[k].size()), ATOM_NAMES[k].data());
    bool ok = true;
    for (size_t k = 0; k < ATOM_COUNT; ++k) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[k], nullptr));
        if (reply) atoms[k] = reply->atom;
        else ok = false;
    }
    return ok;
}

xcb_screen_t* screen_of(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int k = 0; it.rem > 0; ++k, xcb_screen_next(&it))
        if (k == number) return it.data;
    return nullptr;
}

// The next event of the connection, waiting until `deadline`; null on time-out, a broken
// connection, or once `cancel_fd` (when given) is readable.
XcbPtr<xcb_generic_event_t> next_event(xcb_connection_t* c, Clock::time_point deadline, int cancel_fd = -1) {
    for (;;) {
        if (xcb_generic_event_t* ev = xcb_poll_for_event(c)) return XcbPtr<xcb_generic_event_t>(ev);
        if (xcb_connection_has_error(c)) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        std::array<pollfd, 2> p{pollfd{xcb_get_file_descriptor(c), POLLIN, 0}, pollfd{cancel_fd, POLLIN, 0}};
        const int r = poll(p.data(), cancel_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno != EINTR) return nullptr;
        if (cancel_fd >= 0 && (p[1].revents & POLLIN)) return nullptr;
    }
}

// A descriptor that turns readable once `stop` is asked, for the waits of a read.
class StopSignal {
public:
    explicit StopSignal(std::stop_token stop) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), token_(std::move(stop)) {
        if (fd_ >= 0)
            callback_.emplace(token_, [fd = fd_] {
                const uint64_t one = 1;
                (void)!write(fd, &one, sizeof one);
            });
    }
    ~StopSignal() {
        callback_.reset();
        if (fd_ >= 0) close(fd_);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    int fd() const { return fd_; }
    bool asked() const { return token_.stop_requested(); }

private:
    int fd_;
    std::stop_token token_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// ISO 8859-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

struct Reader {
    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t property;
    const std::array<xcb_atom_t, ATOM_COUNT>& atoms;
    const X11ClipboardLimits& limits;
    const StopSignal& stop;

    X11ClipboardRead fail(X11ClipboardEnd end, std::string detail) const {
        X11ClipboardRead r;
        r.end = end;
        r.detail = std::move(detail);
        return r;
    }

    // Reads the whole property into `out` (appended), piece by piece, then deletes it (which,
    // in an incremental transfer, asks the owner for the next increment). Its type is in `type`;
    // a property of 32-bit words (the INCR announcement) is taken only when `first_word` asks
    // for its first word. Nothing is returned on success.
    std::optional<X11ClipboardRead> take_property(std::string& out, xcb_atom_t& type, uint32_t* first_word = nullptr) const {
        constexpr uint32_t PIECE_WORDS = 1u << 20;  // 4 MiB per reply
        uint32_t offset = 0;
        type = XCB_ATOM_NONE;
        for (;;) {
            xcb_get_property_cookie_t cookie =
                xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, PIECE_WORDS);
            XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
            if (!reply) return fail(X11ClipboardEnd::Failed, "the answer's property could not be read");
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
            if (reply->format == 32 && first_word && type == atoms[INCR]) {
                if (length >= 4 && offset == 0) std::memcpy(first_word, value, 4);
            } else if (reply->format == 8 || length == 0) {
                if (out.size() + static_cast<size_t>(length) > limits.max_bytes)
                    return fail(X11ClipboardEnd::TooLarge, "the clipboard's text is larger than the limit");
                out.append(value, static_cast<size_t>(length));
            } else {
                return fail(X11ClipboardEnd::Failed, "the answer is not made of bytes");
            }
            if (reply->bytes_after == 0 || length == 0) break;
            offset += static_cast<uint32_t>(length) / 4;
        }
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        return std::nullopt;
    }

    // Waits until `deadline` for an event of `type` that `wanted` accepts; on time-out the error
    // says `late`. Nothing is returned once the event came.
    template <class Event, class Wanted>
    std::optional<X11ClipboardRead> wait_for(uint8_t type, Clock::time_point deadline, const char* late,
                                             Wanted wanted) const {
        for (;;) {
            XcbPtr<xcb_generic_event_t> ev = next_event(c, deadline, stop.fd());
            if (!ev) {
                if (stop.asked()) return fail(X11ClipboardEnd::Cancelled, "the read was stopped");
                return xcb_connection_has_error(c) ? fail(X11ClipboardEnd::Failed, "the X connection broke")
                                                   : fail(X11ClipboardEnd::TimedOut, late);
            }
            if ((ev->response_type & 0x7f) == type && wanted(*reinterpret_cast<const Event*>(ev.get())))
                return std::nullopt;
        }
    }

    // Whether a property of type `type` holds text this reader takes.
    bool is_text(xcb_atom_t type) const {
        return type == atoms[UTF8_STRING] || type == atoms[TEXT_PLAIN_UTF8] || type == atoms[STRING];
    }

    // The bytes of a property of the text type `type` as the clipboard's text: STRING is ISO
    // 8859-1, the others UTF-8. The NUL bytes older programs end a text with are dropped; a text
    // with a NUL byte inside is no text (nothing of it goes into a note).
    X11ClipboardRead as_text(xcb_atom_t type, std::string bytes) const {
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        if (bytes.find('\0') != std::string::npos) return fail(X11ClipboardEnd::NoText, "the answer holds NUL bytes");
        X11ClipboardRead r;
        r.end = X11ClipboardEnd::Text;
        r.text = type == atoms[STRING] ? latin1_to_utf8(bytes) : std::move(bytes);
        return r;
    }

    // Asks the owner for the clipboard as `target` and takes the answer: only text (is_text),
    // whatever form was asked for; another type is no text. `transfer_left` says an answer in
    // increments was given up part of the way (its owner may still be handing it over).
    X11ClipboardRead convert(xcb_atom_t target, bool& transfer_left) const {
        transfer_left = false;
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, atoms[CLIPBOARD], target, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        // The owner's answer: the property it wrote, or none when it refused.
        bool refused = false;
        if (auto late = wait_for<xcb_selection_notify_event_t>(
                XCB_SELECTION_NOTIFY, Clock::now() + limits.step_timeout, "the clipboard's owner did not answer",
                [&](const xcb_selection_notify_event_t& n) {
                    if (n.requestor != window || n.selection != atoms[CLIPBOARD]) return false;
                    refused = n.property == XCB_ATOM_NONE;
                    return true;
                }))
            return *late;
        if (refused) return fail(X11ClipboardEnd::NoText, "the owner refused this form");
        X11ClipboardRead r;
        xcb_atom_t type = XCB_ATOM_NONE;
        uint32_t announced = 0;
        if (auto bad = take_property(r.text, type, &announced)) return *bad;
        if (type != atoms[INCR]) {
            if (!is_text(type)) return fail(X11ClipboardEnd::NoText, "the owner answered with something that is not text");
            return as_text(type, std::move(r.text));
        }
        // Incremental: deleting the INCR property (done above) asked for the first increment;
        // each new value of the property is one, deleted once read; an empty one ends the text.
        if (announced > limits.max_bytes) return fail(X11ClipboardEnd::TooLarge, "the clipboard's text is larger than the limit");
        r.text.clear();
        r.text.reserve(std::min<size_t>(announced, size_t(64) << 20));
        // Every increment is text, of the type of the first.
        xcb_atom_t text_type = XCB_ATOM_NONE;
        transfer_left = true;
        for (;;) {
            if (auto late = wait_for<xcb_property_notify_event_t>(
                    XCB_PROPERTY_NOTIFY, Clock::now() + limits.step_timeout,
                    "the clipboard's owner stopped handing over the text", [&](const xcb_property_notify_event_t& p) {
                        return p.window == window && p.atom == property && p.state == XCB_PROPERTY_NEW_VALUE;
                    }))
                return *late;
            const size_t before = r.text.size();
            if (auto bad = take_property(r.text, type)) return *bad;
            if (r.text.size() == before) break;
            if (text_type == XCB_ATOM_NONE) text_type = type;
            if (type != text_type || !is_text(type))
                return fail(X11ClipboardEnd::NoText, "the owner handed over something that is not text");
        }
        transfer_left = false;
        return as_text(text_type, std::move(r.text));
    }
};

}  // namespace

X11ClipboardRead read_x11_clipboard(const char* display_name, unsigned long own_window, const X11ClipboardLimits& limits,
                                    std::stop_token stop) {
    X11ClipboardRead result;
    Connection conn;
    int screen_number = 0;
    conn.c = xcb_connect(display_name && *display_name ? display_name : nullptr, &screen_number);
    if (xcb_connection_has_error(conn.c)) {
        result.end = X11ClipboardEnd::NoDisplay;
        result.detail = "no X display";
        return result;
    }
    xcb_connection_t* c = conn.c;
    std::array<xcb_atom_t, ATOM_COUNT> atoms{};
    xcb_screen_t* screen = screen_of(c, screen_number);
    if (!screen || !intern_atoms(c, atoms)) {
        result.detail = "the X display did not answer";
        return result;
    }
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms[CLIPBOARD]), nullptr));
    if (!owner) {
        result.detail = "the X display did not answer";
        return result;
    }
    if (owner->owner == XCB_WINDOW_NONE) {
        result.end = X11ClipboardEnd::Empty;
        return result;
    }
    // Every client's resources share the bits outside the server's resource mask.
    const uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    if (own_window != 0 && (owner->owner & ~mask) == (static_cast<uint32_t>(own_window) & ~mask)) {
        result.end = X11ClipboardEnd::OwnedHere;
        return result;
    }

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const StopSignal stop_signal(std::move(stop));
    const Reader reader{c, window, atoms[PN_PASTE], atoms, limits, stop_signal};
    // Each form in turn while the owner has no text in it; not after an answer in increments that
    // was not text (its owner may still be handing it over into the same property).
    for (const AtomIndex target : {UTF8_STRING, TEXT_PLAIN_UTF8, STRING}) {
        bool transfer_left = false;
        result = reader.convert(atoms[target], transfer_left);
        if (result.end != X11ClipboardEnd::NoText || transfer_left) break;
    }
    if (result.end != X11ClipboardEnd::Text) result.text.clear();
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return result;
}

// ---- The owner ----

namespace {

// UTF-8 as ISO 8859-1 (the STRING form): characters beyond it, and bytes that are not UTF-8,
// become "?".
std::string utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(text[pos++]);
            continue;
        }
        const char32_t cp = utf8_next(text, pos);
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    }
    return out;
}

// A text handed over in increments: the requestor's window and property, the form, and how far
// it has come.
struct Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::shared_ptr<const std::string> bytes;
    size_t sent = 0;
    Clock::time_point last_step;
    // The sequence number of the transfer's last request: an X error on it ends the transfer.
    unsigned int request = 0;
};

}  // namespace

struct X11ClipboardOwner::State {
    X11ClipboardOwnerLimits limits;
    Connection conn;
    std::array<xcb_atom_t, ATOM_COUNT> atoms{};
    xcb_window_t window = XCB_WINDOW_NONE;
    size_t piece = 0;  // bytes written at once at most

    // The text and its STRING form (made when first asked for), swapped whole by set_text: a
    // transfer under way keeps the text it started with. Taking the selection, and giving the
    // text up once another program took it, happen under the lock, so the two never cross.
    std::mutex mutex;
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::string> latin1;

    // The event thread's own.
    std::vector<Transfer> transfers;
    std::atomic<bool> stopping{false};
    std::thread thread;

    bool owns_clipboard() {
        XcbPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn.c, xcb_get_selection_owner(conn.c, atoms[CLIPBOARD]), nullptr));
        return owner && owner->owner == window;
    }

    void notify(const xcb_selection_request_event_t& req, xcb_atom_t property) {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req.time;
        n.requestor = req.requestor;
        n.selection = req.selection;
        n.target = req.target;
        n.property = property;
        xcb_send_event(conn.c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    }

    // The bytes of the form `target` asks for, or null when this owner does not serve it.
    std::shared_ptr<const std::string> form_of(xcb_atom_t target) {
        std::shared_ptr<const std::string> t;
        {
            const std::lock_guard lock(mutex);
            if (!text || target == atoms[UTF8_STRING] || target == atoms[TEXT_PLAIN_UTF8]) return text;
            if (target != atoms[STRING]) return nullptr;
            if (latin1) return latin1;
            t = text;
        }
        auto converted = std::make_shared<const std::string>(utf8_to_latin1(*t));
        const std::lock_guard lock(mutex);
        if (text == t) latin1 = converted;
        return converted;
    }

    // Ends the transfers `ends` picks, however they ended (handed over whole, given up, an X
    // error, replaced by a new request), and stops listening to each requestor's window that
    // has no transfer left. A window that is gone has nothing left to stop.
    template <class Ends>
    void end_transfers(Ends ends, bool window_gone = false) {
        std::vector<xcb_window_t> left;
        std::erase_if(transfers, [&](const Transfer& t) {
            if (!ends(t)) return false;
            left.push_back(t.requestor);
            return true;
        });
        if (window_gone) return;
        std::sort(left.begin(), left.end());
        left.erase(std::unique(left.begin(), left.end()), left.end());
        for (const xcb_window_t requestor : left) {
            if (std::any_of(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.requestor == requestor; }))
                continue;
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(conn.c, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    // The moment the transfer least recently stepped is given up, if any transfer is under way.
    std::optional<Clock::time_point> next_give_up() const {
        std::optional<Clock::time_point> first;
        for (const Transfer& t : transfers)
            if (!first || t.last_step + limits.step_timeout < *first) first = t.last_step + limits.step_timeout;
        return first;
    }

    // Writes the bytes into the requestor's property at once, or announces an incremental
    // transfer (INCR with the size) whose increments follow as the requestor deletes the
    // property.
    void hand_over(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<const std::string> bytes) {
        end_transfers([&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        if (bytes->size() <= piece) {
            xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                static_cast<uint32_t>(bytes->size()), bytes->data());
            return;
        }
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn.c, requestor, XCB_CW_EVENT_MASK, &events);
        // The announced size is a lower bound; a text beyond 32 bits announces the most it can.
        const auto size = static_cast<uint32_t>(std::min<size_t>(bytes->size(), UINT32_MAX));
        const xcb_void_cookie_t written =
            xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, requestor, property, atoms[INCR], 32, 1, &size);
        transfers.push_back(Transfer{requestor, property, type, std::move(bytes), 0, Clock::now(), written.sequence});
    }

    void answer(const xcb_selection_request_event_t& req) {
        // A requestor of the old protocol names no property: the target's name is used.
        const xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
        bool served = false;
        if (req.selection == atoms[CLIPBOARD] && req.owner == window) {
            if (req.target == atoms[TARGETS]) {
                const std::array<xcb_atom_t, 4> list = {atoms[TARGETS], atoms[UTF8_STRING], atoms[TEXT_PLAIN_UTF8],
                                                        atoms[STRING]};
                served = form_of(atoms[UTF8_STRING]) != nullptr;
                if (served)
                    xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                                        static_cast<uint32_t>(list.size()), list.data());
            } else if (auto bytes = form_of(req.target)) {
                hand_over(req.requestor, property, req.target, std::move(bytes));
                served = true;
            }
        }
        notify(req, served ? property : xcb_atom_t(XCB_ATOM_NONE));
    }

    // The requestor deleted a property: the next increment, or the empty one that ends the text.
    void next_increment(const xcb_property_notify_event_t& p) {
        auto it = std::find_if(transfers.begin(), transfers.end(),
                               [&](const Transfer& t) { return t.requestor == p.window && t.property == p.atom; });
        if (it == transfers.end()) return;
        const size_t n = std::min(piece, it->bytes->size() - it->sent);
        it->request = xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                                          static_cast<uint32_t>(n), it->bytes->data() + it->sent)
                          .sequence;
        it->sent += n;
        it->last_step = Clock::now();
        if (n == 0) end_transfers([&](const Transfer& t) { return &t == &*it; });
    }

    // Another program took the clipboard: the text is let go unless this owner took it back
    // in the meantime.
    void selection_cleared() {
        const std::lock_guard lock(mutex);
        if (owns_clipboard()) return;
        text.reset();
        latin1.reset();
    }

    // The next event; while transfers are under way, nothing once the first of them is due to
    // be given up (so a requestor that stopped is let go in time, whatever else happens).
    XcbPtr<xcb_generic_event_t> wait() {
        const std::optional<Clock::time_point> give_up = next_give_up();
        if (!give_up) return XcbPtr<xcb_generic_event_t>(xcb_wait_for_event(conn.c));
        return next_event(conn.c, *give_up);
    }

    void run() {
        for (;;) {
            XcbPtr<xcb_generic_event_t> ev = wait();
            if (!ev && xcb_connection_has_error(conn.c)) break;
            if (stopping) break;
            switch (ev ? ev->response_type & 0x7f : -1) {
                case -1: break;  // a transfer is due to be given up
                case 0: {
                    // A request that failed: on a requestor's window that is gone, or one of a
                    // transfer's writes.
                    const auto* e = reinterpret_cast<const xcb_generic_error_t*>(ev.get());
                    const bool window_gone = e->error_code == XCB_WINDOW;
                    end_transfers(
                        [&](const Transfer& t) {
                            return t.requestor == e->resource_id || t.request == e->full_sequence;
                        },
                        window_gone);
                    break;
                }
                case XCB_SELECTION_REQUEST:
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(ev.get()));
                    break;
                case XCB_PROPERTY_NOTIFY: {
                    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev.get());
                    if (p->state == XCB_PROPERTY_DELETE) next_increment(*p);
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev.get())->window;
                    end_transfers([&](const Transfer& t) { return t.requestor == gone; }, true);
                    break;
                }
                case XCB_SELECTION_CLEAR:
                    if (reinterpret_cast<const xcb_selection_clear_event_t*>(ev.get())->selection == atoms[CLIPBOARD])
                        selection_cleared();
                    break;
                default: break;
            }
            const auto now = Clock::now();
            end_transfers([&](const Transfer& t) { return now - t.last_step >= limits.step_timeout; });
            xcb_flush(conn.c);
        }
    }
};

X11ClipboardOwner::X11ClipboardOwner(const char* display_name, X11ClipboardOwnerLimits limits)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.limits = limits;
    int screen_number = 0;
    s.conn.c = xcb_connect(display_name && *display_name ? display_name : nullptr, &screen_number);
    xcb_connection_t* c = s.conn.c;
    xcb_screen_t* screen = xcb_connection_has_error(c) ? nullptr : screen_of(c, screen_number);
    if (!screen || !intern_atoms(c, s.atoms)) {
        state_.reset();
        return;
    }
    // A ChangeProperty request carries 24 bytes besides its data.
    const size_t largest = size_t(xcb_get_maximum_request_length(c)) * 4 - 24;
    s.piece = std::max<size_t>(1, std::min(limits.piece_bytes, largest));
    s.window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, s.window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    s.thread = std::thread([&s] { s.run(); });
}

X11ClipboardOwner::~X11ClipboardOwner() {
    if (!state_) return;
    State& s = *state_;
    s.stopping = true;
    // An event to the owner's own window wakes the thread.
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = s.window;
    wake.type = XCB_ATOM_NONE;
    xcb_send_event(s.conn.c, 0, s.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(s.conn.c);
    s.thread.join();
    // Closing the connection destroys the window, and with it gives up the clipboard if this
    // owner still holds it (another program's selection is left alone).
}

bool X11ClipboardOwner::connected() const { return state_ != nullptr; }

bool X11ClipboardOwner::set_text(std::string text) {
    if (!state_) return false;
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    s.text = std::make_shared<const std::string>(std::move(text));
    s.latin1.reset();
    xcb_set_selection_owner(s.conn.c, s.window, s.atoms[CLIPBOARD], XCB_CURRENT_TIME);
    if (s.owns_clipboard()) return true;
    s.text.reset();
    return false;
}

std::optional<std::string> X11ClipboardOwner::held_text() {
    if (!state_) return std::nullopt;
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    if (!s.text || !s.owns_clipboard()) return std::nullopt;
    return *s.text;
}
