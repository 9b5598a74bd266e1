#include "platform/x11_clipboard.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_guard.hpp"
#include "support/spawned.hpp"
#include "support/temp_env.hpp"

namespace {

// An X server of the test's own; $DISPLAY names it while the test runs.
class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        TestXvfb x = start_test_xvfb();
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        xvfb_ = std::move(x.server);
        display_ = x.display;
        env_ = std::make_unique<ScopedEnv>("DISPLAY", display_);
    }

    // Starts the stand-in owner serving `text` and waits until it holds the clipboard.
    void own(const std::string& text, const std::string& mode, size_t chunk) {
        {
            std::ofstream f(dir_ / "clip.txt", std::ios::binary);
            f << text;
        }
        owner_ = std::make_unique<Spawned>(
            std::vector<std::string>{PN_CLIPBOARD_OWNER, (dir_ / "clip.txt").string(), mode, std::to_string(chunk)});
        ASSERT_EQ(owner_->first_line(), "ready");
    }

    // A read of the clipboard whose every step may take `step` (a read that must end with the
    // text waits as long as a busy machine may need).
    X11ClipboardRead read(size_t max_bytes = size_t(256) << 20, std::chrono::milliseconds step = HANG_GUARD) {
        X11ClipboardLimits limits;
        limits.step_timeout = step;
        limits.max_bytes = max_bytes;
        return read_x11_clipboard(display_.c_str(), 0, limits);
    }

    TempDir dir_;
    std::string display_;
    std::unique_ptr<Spawned> xvfb_;
    std::unique_ptr<ScopedEnv> env_;
    std::unique_ptr<Spawned> owner_;
};

// About `bytes` bytes of text in several scripts, the lines numbered so that a lost or repeated
// piece shows.
std::string mixed_text(size_t bytes) {
    std::string s;
    for (int line = 0; s.size() < bytes; ++line)
        s += std::to_string(line) + " Notes ノートの本文です。 مرحبا بالعالم — café 🙂\n";
    return s;
}

TEST_F(X11Clipboard, ClipboardTextArrivesWholeInEveryWayAnOwnerHandsItOver) {
    struct Case {
        const char* what;
        std::string text;
        const char* mode;
        size_t chunk;
        std::string want;
    } cases[] = {
        {"a small text at once", "short text — ノート", "utf8", 0, "short text — ノート"},
        {"20 KB in increments", mixed_text(20000), "utf8", 4096, mixed_text(20000)},
        {"1 MB in increments", mixed_text(1 << 20), "utf8", 65536, mixed_text(1 << 20)},
        // Increments that split characters between them.
        {"1 MB in odd increments", mixed_text(1 << 20), "utf8", 4099, mixed_text(1 << 20)},
        {"6 MB at once", mixed_text(6 << 20), "utf8", 0, mixed_text(6 << 20)},
        {"ISO 8859-1 from an owner without UTF-8", "caf\xE9 na\xEFve", "string", 0, "café naïve"},
        {"an empty text", "", "utf8", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(c.text, c.mode, c.chunk);
        const X11ClipboardRead r = read();
        EXPECT_EQ(r.end, X11ClipboardEnd::Text) << r.detail;
        EXPECT_EQ(r.text.size(), c.want.size());
        EXPECT_TRUE(r.text == c.want);
        owner_.reset();
    }
}

// An owner may answer a request for text with a property of another type: only text is taken
// (UTF8_STRING and "text/plain;charset=utf-8" as UTF-8, STRING from ISO 8859-1, whichever form
// was asked for), and never a NUL byte: the one older programs end a text with is dropped, and a
// text with NUL bytes inside is no text. Answers in increments are judged the same.
TEST_F(X11Clipboard, OnlyTextIsTakenAndNeverANulByte) {
    std::string image = "\x89PNG\r\n\x1a\n";
    std::mt19937 rng(4);
    while (image.size() < (size_t(1) << 20)) image.push_back(static_cast<char>(rng() % 4 == 0 ? 0 : rng()));
    struct Case {
        const char* what;
        std::string text;
        const char* mode;
        size_t chunk;
        X11ClipboardEnd want;
        std::string want_text;
    } cases[] = {
        {"an image for text", image, "as:image/png", 0, X11ClipboardEnd::NoText, ""},
        {"an image for text, in increments", image, "as:image/png", 65536, X11ClipboardEnd::NoText, ""},
        {"text of another kind", "plain words", "as:text/html", 0, X11ClipboardEnd::NoText, ""},
        {"ISO 8859-1 for UTF-8, ended by a NUL", std::string("caf\xE9 na\xEFve\0", 12), "as:STRING", 0,
         X11ClipboardEnd::Text, "café naïve"},
        {"ISO 8859-1 for UTF-8, in increments", "caf\xE9 na\xEFve", "as:STRING", 4, X11ClipboardEnd::Text,
         "café naïve"},
        {"UTF-8 as text/plain", "ノート — café", "as:text/plain;charset=utf-8", 0, X11ClipboardEnd::Text,
         "ノート — café"},
        {"UTF-8 ended by NUL bytes", std::string("words\0\0", 7), "utf8", 0, X11ClipboardEnd::Text, "words"},
        {"NUL bytes inside", std::string("a\0b\0c", 5), "utf8", 0, X11ClipboardEnd::NoText, ""},
        {"NUL bytes inside, in increments", std::string(5000, 'x') + std::string(1, '\0') + "tail", "utf8", 1024,
         X11ClipboardEnd::NoText, ""},
        {"only a NUL", std::string(1, '\0'), "utf8", 0, X11ClipboardEnd::Text, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(c.text, c.mode, c.chunk);
        const X11ClipboardRead r = read();
        EXPECT_EQ(r.end, c.want) << r.detail;
        EXPECT_TRUE(r.text == c.want_text) << r.text.size() << " bytes";
        EXPECT_EQ(r.text.find('\0'), std::string::npos);
        owner_.reset();
    }
}

TEST_F(X11Clipboard, AClipboardThatCannotBeReadIsAnErrorAndNeverAHang) {
    struct Case {
        const char* what;
        const char* mode;
        size_t chunk;
        size_t max_bytes;
        X11ClipboardEnd want;
    } cases[] = {
        {"owner never answers", "mute", 0, size_t(1) << 20, X11ClipboardEnd::TimedOut},
        {"owner stops after announcing increments", "stall", 4096, size_t(1) << 20, X11ClipboardEnd::TimedOut},
        {"owner holds no text", "refuse", 0, size_t(1) << 20, X11ClipboardEnd::NoText},
        {"larger than the limit, announced", "utf8", 4096, 10000, X11ClipboardEnd::TooLarge},
        {"larger than the limit, at once", "utf8", 0, 10000, X11ClipboardEnd::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own(mixed_text(50000), c.mode, c.chunk);
        // An owner that never answers is waited for 2 s a step; any other answers.
        const X11ClipboardRead r = read(c.max_bytes, c.want == X11ClipboardEnd::TimedOut ? std::chrono::milliseconds(2000) : HANG_GUARD);
        EXPECT_EQ(r.end, c.want) << r.detail;
        EXPECT_TRUE(r.text.empty());
        owner_.reset();
    }
    // Nobody holds the clipboard now: nothing to paste.
    EXPECT_EQ(read().end, X11ClipboardEnd::Empty);
    // No X server there.
    EXPECT_EQ(read_x11_clipboard("/nonexistent/x11:0", 0).end, X11ClipboardEnd::NoDisplay);
}

// A slow owner's text arrives whole; a read asked to stop ends at once, however long the owner
// would still take.
TEST_F(X11Clipboard, AReadAskedToStopEndsAtOnce) {
    const std::string text = mixed_text(200000);
    {
        std::ofstream f(dir_ / "clip.txt", std::ios::binary);
        f << text;
    }
    owner_ = std::make_unique<Spawned>(
        std::vector<std::string>{PN_CLIPBOARD_OWNER, (dir_ / "clip.txt").string(), "slow", "65536", "100"});
    ASSERT_EQ(owner_->first_line(), "ready");
    X11ClipboardRead whole = read();
    EXPECT_EQ(whole.end, X11ClipboardEnd::Text) << whole.detail;
    EXPECT_TRUE(whole.text == text);

    for (const int after_ms : {0, 30, 400, 1500}) {
        SCOPED_TRACE(after_ms);
        owner_.reset();
        // Each piece handed over only after longer than the hang guard.
        const std::string pause_ms = std::to_string(std::chrono::milliseconds(LONGER_THAN_HANG_GUARD).count());
        owner_ = std::make_unique<Spawned>(
            std::vector<std::string>{PN_CLIPBOARD_OWNER, (dir_ / "clip.txt").string(), "slow", "4096", pause_ms});
        ASSERT_EQ(owner_->first_line(), "ready");
        std::stop_source stop;
        std::chrono::steady_clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
            asked = std::chrono::steady_clock::now();
            stop.request_stop();
        });
        X11ClipboardLimits limits;
        limits.step_timeout = LONGER_THAN_HANG_GUARD;
        const X11ClipboardRead r = read_x11_clipboard(display_.c_str(), 0, limits, stop.get_token());
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        EXPECT_EQ(r.end, X11ClipboardEnd::Cancelled) << r.detail;
        EXPECT_TRUE(r.text.empty());
        // Well within one of the owner's pauses.
        EXPECT_LT(ended - asked, HANG_GUARD);
    }
}

// When a window of the program's own connection holds the clipboard, the reader asks nothing:
// the program could not answer while the reader holds up its event loop.
TEST_F(X11Clipboard, AClipboardHeldByTheProgramItselfIsLeftToIt) {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t main_window = xcb_generate_id(c), holder = xcb_generate_id(c);
    for (xcb_window_t w : {main_window, holder})
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(a, nullptr);
    xcb_set_selection_owner(c, holder, a->atom, XCB_CURRENT_TIME);
    std::free(a);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    X11ClipboardLimits limits;
    limits.step_timeout = HANG_GUARD;
    EXPECT_EQ(read_x11_clipboard(display_.c_str(), main_window, limits).end, X11ClipboardEnd::OwnedHere);
    // Once another program takes the clipboard, it is asked.
    own("other", "utf8", 0);
    EXPECT_EQ(read_x11_clipboard(display_.c_str(), main_window, limits).end, X11ClipboardEnd::Text);
    xcb_disconnect(c);
}


// ---- The program's own text on the clipboard, for other programs ----

// Another program's read of the clipboard: xclip's, in the form `target`.
std::string xclip_read(const TempDir& dir, const std::string& target = "UTF8_STRING") {
    const fs::path out = dir / "xclip.out";
    const std::string command = "xclip -o -selection clipboard -t " + target + " > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "<xclip failed>";
    std::ifstream f(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// An owner handing over pieces of `piece_bytes`, giving up on a requestor that stopped asking only
// after longer than the hang guard: whatever ends a transfer within the guard is not that.
X11ClipboardOwnerLimits owner_limits(size_t piece_bytes) {
    X11ClipboardOwnerLimits limits;
    limits.piece_bytes = piece_bytes;
    limits.step_timeout = LONGER_THAN_HANG_GUARD;
    return limits;
}

TEST_F(X11Clipboard, TheProgramsTextReachesOtherProgramsWholeAtAnySize) {
    struct Case {
        const char* what;
        std::string text;
        size_t piece;
    } cases[] = {
        {"a small text", "short text — ノート", size_t(256) << 10},
        {"an empty text", "", size_t(256) << 10},
        {"one piece exactly", mixed_text(4096).substr(0, 4096), 4096},
        {"one byte over a piece", mixed_text(4097).substr(0, 4097), 4096},
        {"1 MB in odd pieces that split characters", mixed_text(1 << 20), 4099},
        // Larger than the largest request the X server takes: once written whole in one request,
        // which ended the program.
        {"50 MB", mixed_text(size_t(50) << 20), size_t(256) << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X11ClipboardOwner owner(display_.c_str(), owner_limits(c.piece));
        ASSERT_TRUE(owner.connected());
        ASSERT_TRUE(owner.set_text(c.text));
        const std::string by_xclip = xclip_read(dir_);
        EXPECT_EQ(by_xclip.size(), c.text.size());
        EXPECT_TRUE(by_xclip == c.text);
        const X11ClipboardRead r = read();
        EXPECT_EQ(r.end, X11ClipboardEnd::Text) << r.detail;
        EXPECT_TRUE(r.text == c.text);
        // The program's own paste takes the text it holds without a transfer.
        const std::optional<std::string> held = owner.held_text();
        ASSERT_TRUE(held.has_value());
        EXPECT_TRUE(*held == c.text);
    }
}

// Random texts, piece sizes and forms: what arrives is always what was copied.
TEST_F(X11Clipboard, EveryTextArrivesAsCopiedInEveryForm) {
    std::mt19937 rng(57);
    const std::string alphabet[] = {"a", "Z", " ", "\n", "\t", "é", "ノ", "🙂", "م", "\xFF"};
    for (int iteration = 0; iteration < 40; ++iteration) {
        SCOPED_TRACE(iteration);
        std::string text;
        const size_t length = std::uniform_int_distribution<size_t>(0, 40000)(rng);
        while (text.size() < length) text += alphabet[rng() % std::size(alphabet)];
        const size_t piece = std::uniform_int_distribution<size_t>(1, 9000)(rng);
        X11ClipboardOwner owner(display_.c_str(), owner_limits(piece));
        ASSERT_TRUE(owner.set_text(text));
        const X11ClipboardRead r = read();
        EXPECT_EQ(r.end, X11ClipboardEnd::Text) << r.detail;
        EXPECT_TRUE(r.text == text);
        if (iteration % 8 == 0) {
            EXPECT_TRUE(xclip_read(dir_, "text/plain\\;charset=utf-8") == text);
        }
    }
}

TEST_F(X11Clipboard, TheOwnerOffersTextFormsAndLatin1ForOldPrograms) {
    X11ClipboardOwner owner(display_.c_str());
    ASSERT_TRUE(owner.set_text("café ノート \xFF!"));
    const std::string targets = xclip_read(dir_, "TARGETS");
    for (const char* form : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
        EXPECT_NE(targets.find(form), std::string::npos) << form << " in " << targets;
    EXPECT_EQ(xclip_read(dir_, "STRING"), "caf\xE9 ??? ?!");
    // A form the owner does not offer is refused.
    EXPECT_EQ(xclip_read(dir_, "image/png"), "<xclip failed>");
}

// An X connection of the test's own, asking for the clipboard as another program does.
struct Requestor {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, property = 0;

    explicit Requestor(const std::string& display) {
        c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        window = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard = atom("CLIPBOARD");
        utf8 = atom("UTF8_STRING");
        property = atom("TEST_PROPERTY");
    }
    ~Requestor() { xcb_disconnect(c); }
    xcb_atom_t atom(const std::string& name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    void wait_for_answer() {
        while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
            const bool notified = (ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            std::free(ev);
            if (notified) break;
        }
    }
    // Asks for the text and waits for the owner's answer; true when it announced increments.
    bool ask_and_wait() {
        xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        wait_for_answer();
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool incr = p && p->type == atom("INCR");
        std::free(p);
        return incr;
    }
    // The events every client has selected on the requestor's window: the owner's selection
    // shows here as long as it listens.
    uint32_t all_event_masks() {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const uint32_t masks = a ? a->all_event_masks : 0;
        std::free(a);
        return masks;
    }
    // Waits until only the requestor's own selection is left on its window (up to the hang guard).
    bool owner_stops_listening() {
        return wait_until([&] { return all_event_masks() == XCB_EVENT_MASK_PROPERTY_CHANGE; }, HANG_GUARD,
                          std::chrono::milliseconds(20));
    }
    // Takes one increment: deletes the property and waits until the owner wrote the next one.
    void take_one_increment() {
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            const bool written = (ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->state == XCB_PROPERTY_NEW_VALUE;
            std::free(ev);
            if (written) break;
        }
    }
};

// Requestors that go away or stop in the middle of a transfer leave the owner answering the
// next one, and a text replaced during a transfer reaches the later readers.
TEST_F(X11Clipboard, TheOwnerOutlivesRequestorsThatGoAwayOrStop) {
    const std::string text = mixed_text(200000);
    X11ClipboardOwner owner(display_.c_str(), owner_limits(4096));
    ASSERT_TRUE(owner.set_text(text));
    {
        Requestor gone(display_);
        ASSERT_TRUE(gone.ask_and_wait());
        gone.take_one_increment();
        // Its window goes with its connection while the owner still has pieces to hand over.
        xcb_delete_property(gone.c, gone.window, gone.property);
        xcb_flush(gone.c);
    }
    Requestor stalled(display_);
    ASSERT_TRUE(stalled.ask_and_wait());
    stalled.take_one_increment();
    EXPECT_TRUE(xclip_read(dir_) == text);
    ASSERT_TRUE(owner.set_text("replaced"));
    EXPECT_EQ(xclip_read(dir_), "replaced");
    EXPECT_EQ(read().text, "replaced");
}

// However a transfer in increments ends (handed over whole, given up after the requestor
// stopped asking, an X error on one of its requests, a new request for the same property), the
// owner stops listening to the requestor's window.
TEST_F(X11Clipboard, TheOwnerStopsListeningToARequestorWhenItsTransferEnds) {
    const std::string text = mixed_text(100000);
    // An owner that gives up on a stopped requestor only after longer than the hang guard.
    X11ClipboardOwner owner(display_.c_str(), owner_limits(4096));
    ASSERT_TRUE(owner.set_text(text));
    {
        SCOPED_TRACE("handed over whole");
        Requestor r(display_);
        ASSERT_TRUE(r.ask_and_wait());
        EXPECT_NE(r.all_event_masks() & XCB_EVENT_MASK_STRUCTURE_NOTIFY, 0u);
        for (size_t got = 0; got <= text.size(); got += 4096) r.take_one_increment();
        xcb_delete_property(r.c, r.window, r.property);  // the empty increment, read
        xcb_flush(r.c);
        EXPECT_TRUE(r.owner_stops_listening());
    }
    {
        SCOPED_TRACE("the requestor stopped asking");
        X11ClipboardOwnerLimits limits = owner_limits(4096);
        limits.step_timeout = std::chrono::milliseconds(400);
        X11ClipboardOwner impatient(display_.c_str(), limits);
        ASSERT_TRUE(impatient.set_text(text));
        Requestor r(display_);
        ASSERT_TRUE(r.ask_and_wait());
        r.take_one_increment();
        EXPECT_TRUE(r.owner_stops_listening());
        ASSERT_TRUE(owner.set_text(text));
    }
    {
        SCOPED_TRACE("an X error on the transfer's request");
        // A request naming a property that is no atom, sent to the owner as a client may: the
        // owner's writes into it fail.
        Requestor r(display_);
        xcb_get_selection_owner_reply_t* o =
            xcb_get_selection_owner_reply(r.c, xcb_get_selection_owner(r.c, r.clipboard), nullptr);
        ASSERT_NE(o, nullptr);
        xcb_selection_request_event_t req{};
        req.response_type = XCB_SELECTION_REQUEST;
        req.time = XCB_CURRENT_TIME;
        req.owner = o->owner;
        req.requestor = r.window;
        req.selection = r.clipboard;
        req.target = r.utf8;
        req.property = 0x1FFFFFFF;
        std::free(o);
        xcb_send_event(r.c, 0, req.owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&req));
        xcb_flush(r.c);
        r.wait_for_answer();
        EXPECT_TRUE(r.owner_stops_listening());
    }
    {
        SCOPED_TRACE("the same property asked for again, now answered at once");
        Requestor r(display_);
        ASSERT_TRUE(r.ask_and_wait());
        r.take_one_increment();
        ASSERT_TRUE(owner.set_text("short now"));
        EXPECT_FALSE(r.ask_and_wait());
        EXPECT_TRUE(r.owner_stops_listening());
    }
    // The owner still hands over the whole text afterwards.
    ASSERT_TRUE(owner.set_text(text));
    EXPECT_TRUE(xclip_read(dir_) == text);
}

TEST_F(X11Clipboard, TheOwnerLetsGoWhenAnotherProgramTakesTheClipboardOrTheProgramEnds) {
    {
        X11ClipboardOwner owner(display_.c_str());
        ASSERT_TRUE(owner.set_text("mine"));
        EXPECT_EQ(owner.held_text().value_or("<none>"), "mine");
        own("theirs", "utf8", 0);
        EXPECT_EQ(owner.held_text().value_or("<none>"), "<none>");
        EXPECT_EQ(read().text, "theirs");
        // Copying again takes it back.
        ASSERT_TRUE(owner.set_text("mine again"));
        EXPECT_EQ(owner.held_text().value_or("<none>"), "mine again");
        EXPECT_EQ(xclip_read(dir_), "mine again");
    }
    // The owner is gone: nothing is left to paste.
    EXPECT_EQ(read().end, X11ClipboardEnd::Empty);
    X11ClipboardOwner no_display("/nonexistent/x11:0");
    EXPECT_FALSE(no_display.connected());
    EXPECT_FALSE(no_display.set_text("text"));
    EXPECT_FALSE(no_display.held_text().has_value());
}

}  // namespace
