/*
 * Lists print destinations by running lpstat twice under the C locale: once for the names, then
 * once for the default. It turns that text into a sorted, de-duplicated list, which
 * printer_summary condenses to one line for the dialog. Listing and opening a settings window each
 * run on a detached thread that reports through a channel, so the caller never waits on lpstat or
 * a launched program. The settings windows are found by looking their programs up on PATH each
 * time an action is offered or run. The CUPS web page needs no program and is always offered.
 */
#include "print/printers.hpp"

#include <algorithm>
#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "print/links.hpp"
#include "text/unicode.hpp"

namespace {

// Cuts trailing carriage returns, spaces and tabs, and leading spaces and tabs, so "\tOffice \r"
// becomes "Office"; a leading carriage return is kept.
std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// lpstat's complaint as the failure text: its first line of standard error, else its status.
std::string lpstat_failure(const CommandOutput& out) {
    std::string_view err = out.err;
    std::string_view first = trim_line(err.substr(0, err.find('\n')));
    if (!first.empty()) return std::string(first);
    return "lpstat failed with exit status " + std::to_string(out.exit_code);
}

// The parsers below match lpstat's English texts ("system default destination:", "No destinations
// added"), so both runs get LC_ALL=C added to their environment.
SpawnOptions c_locale() {
    SpawnOptions options;
    options.env = environment_with({"LC_ALL=C"});
    return options;
}

}  // namespace

// Lines end at '\n'. A last line without one is still taken, and a trailing '\n' adds nothing:
// "Office\r\n\nLab\n" gives {"Office", "Lab"}.
std::vector<std::string> parse_lpstat_destinations(std::string_view output) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = trim_line(output.substr(start, end - start));
        if (!line.empty()) names.emplace_back(line);
        start = end + 1;
    }
    return names;
}

// Only the first occurrence of the prefix counts, and only the rest of its line: "system default
// destination: Lab\n" gives "Lab". Output without the prefix gives nothing, and so does a prefix
// followed only by blanks.
std::optional<std::string> parse_lpstat_default(std::string_view output) {
    static constexpr std::string_view PREFIX = "system default destination:";
    size_t at = output.find(PREFIX);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = output.substr(at + PREFIX.size());
    std::string_view name = trim_line(rest.substr(0, rest.find('\n')));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// When both or neither are the default, the lower-cased names decide.
bool printer_before(const PrinterInfo& a, const PrinterInfo& b) {
    if (a.is_default != b.is_default) return a.is_default;
    // std::string compares as unsigned bytes, a proper prefix first.
    return to_lower(a.name) < to_lower(b.name);
}

std::vector<PrinterInfo> ordered_printers(const std::vector<std::string>& names,
                                          const std::optional<std::string>& default_name) {
    std::vector<PrinterInfo> list;
    list.reserve(names.size());
    for (const auto& name : names) {
        if (name.empty()) continue;
        // The default is marked by exact, case-sensitive equality with the name lpstat -d gave.
        list.push_back({name, default_name && *default_name == name});
    }
    // The stable sort keeps names that printer_before ranks equal in lpstat's order; exact copies
    // of a name rank equal, so they end up in one run.
    std::stable_sort(list.begin(), list.end(), printer_before);
    // unique drops a name only when it is identical to the one directly before it.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const PrinterInfo& a, const PrinterInfo& b) { return a.name == b.name; }),
               list.end());
    return list;
}

PrinterList list_printers(std::chrono::milliseconds limit) {
    auto listed = run_command_within({"lpstat", "-e"}, limit, c_locale());
    if (!listed) return Error{listed.error()};
    if (listed->exit_code != 0) {
        // A scheduler without any destination says so and fails; that is an empty list.
        if (listed->err.find("No destinations added") != std::string::npos) return std::vector<PrinterInfo>{};
        return Error{lpstat_failure(*listed)};
    }
    // The default is optional: a failed or slow lpstat -d leaves every printer unmarked instead of
    // failing the list. The two runs together can take up to twice `limit`.
    std::optional<std::string> default_name;
    if (auto asked = run_command_within({"lpstat", "-d"}, limit, c_locale()); asked && asked->exit_code == 0)
        default_name = parse_lpstat_default(asked->out);
    return ordered_printers(parse_lpstat_destinations(listed->out), default_name);
}

Status start_printer_listing_thread(Channel<PrinterList>::Sender result, std::function<void()> request_repaint) {
    try {
        // The thread owns the sender and the callback and uses list_printers' default limit of
        // 5000 ms; the repaint comes after the send, so the redraw finds the result waiting.
        std::thread([result = std::move(result), request_repaint = std::move(request_repaint)]() mutable {
            set_thread_name("pn-printers");
            result.send(list_printers());
            if (request_repaint) request_repaint();
        }).detach();
    } catch (const std::system_error& e) {
        // std::thread reports that no thread could be created by throwing std::system_error; its
        // text becomes the returned error.
        return Error{e.what()};
    }
    return {};
}

PrinterSummary printer_summary(const std::optional<PrinterList>& printers) {
    PrinterSummary summary;
    // No result yet keeps the default Loading kind.
    if (!printers) return summary;
    // A failed listing is shown the same way as an empty one.
    if (!printers->ok() || printers->value().empty()) {
        summary.kind = PrinterSummary::Kind::NoPrinters;
        return summary;
    }
    const auto& list = printers->value();
    auto shown = std::find_if(list.begin(), list.end(), [](const PrinterInfo& p) { return p.is_default; });
    // ordered_printers already puts the default first; the search also covers lists built
    // otherwise. Example: three printers with "Lab" the default give name "Lab", is_default true,
    // others 2.
    if (shown == list.end()) shown = list.begin();
    summary.kind = PrinterSummary::Kind::Printer;
    summary.name = shown->name;
    summary.is_default = shown->is_default;
    summary.others = list.size() - 1;
    return summary;
}

namespace {

// The KDE printer settings module, through whichever KDE shell is installed.
std::optional<std::vector<std::string>> kde_printer_command() {
    // kcmshell6 is tried before kcmshell5; the first found on PATH is used.
    for (const char* shell : {"kcmshell6", "kcmshell5"})
        if (!find_on_path(shell).empty()) return std::vector<std::string>{shell, "kcm_printer_manager"};
    return std::nullopt;
}

std::optional<std::vector<std::string>> if_installed(std::vector<std::string> argv) {
    // argv must hold at least the program name; each caller passes one.
    if (find_on_path(argv[0]).empty()) return std::nullopt;
    return argv;
}

}  // namespace

std::optional<std::vector<std::string>> printer_action_command(PrinterAction action) {
    switch (action) {
    case PrinterAction::SystemConfigPrinter:
        return if_installed({"system-config-printer"});
    case PrinterAction::GnomeSettings:
        return if_installed({"gnome-control-center", "printers"});
    case PrinterAction::KdeSettings:
        return kde_printer_command();
    // The first five actions name other systems' windows, and CupsAdmin is opened as a web page by
    // run_printer_action, so none of these has a command.
    default:
        return std::nullopt;
    }
}

std::vector<PrinterAction> available_printer_actions() {
    std::vector<PrinterAction> actions;
    for (PrinterAction a : {PrinterAction::SystemConfigPrinter, PrinterAction::GnomeSettings, PrinterAction::KdeSettings})
        if (printer_action_command(a)) actions.push_back(a);
    // Appended without a check, since it needs only open_web_url.
    actions.push_back(PrinterAction::CupsAdmin);
    return actions;
}

Status run_printer_action(PrinterAction action) {
    // CupsAdmin is handled before the command lookup because printer_action_command has no command
    // for it.
    if (action == PrinterAction::CupsAdmin) return open_web_url(CUPS_WEB_PAGE);
    if (auto argv = printer_action_command(action)) return launch_program(*argv);
    // Reached only when the action has no command here, either because it is another system's
    // window or because its program is not on PATH. KdeSettings lands in default.
    switch (action) {
    case PrinterAction::WindowsPrinterSettings:
        return Error{"ms-settings not found"};
    case PrinterAction::AddPrinterWizard:
    case PrinterAction::AddDriverWizard:
    case PrinterAction::InstalledDrivers:
        return Error{"rundll32.exe not found"};
    case PrinterAction::SystemPrinterSettings:
        return Error{"open not found"};
    case PrinterAction::SystemConfigPrinter:
        return Error{"system-config-printer not found"};
    case PrinterAction::GnomeSettings:
        return Error{"gnome-control-center not found"};
    default:
        return Error{"KDE printer settings not found"};
    }
}

Status start_printer_action_thread(PrinterAction action, Channel<std::string>::Sender errors) {
    try {
        std::thread([action, errors = std::move(errors)]() mutable {
            set_thread_name("pn-printer-action");
            // Only failures are sent, so a channel that stays quiet means the window was launched.
            if (Status done = run_printer_action(action); !done) errors.send(done.error());
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return {};
}
