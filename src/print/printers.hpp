#pragma once
// The printers the print system (CUPS) knows, read with lpstat on a thread of its own, and the
// desktop's printer-settings windows.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/channel.hpp"
#include "print/types.hpp"
#include "text/result.hpp"

using PrinterList = Result<std::vector<PrinterInfo>>;

// The destination names of `lpstat -e` output, one a line, empty lines left out.
std::vector<std::string> parse_lpstat_destinations(std::string_view output);
// The default destination of `lpstat -d` output ("system default destination: NAME"), or
// nothing ("no system default destination").
std::optional<std::string> parse_lpstat_default(std::string_view output);

// The ordering of the list: the default printer first, then by name lower-cased with the full
// Unicode mapping and compared as UTF-8 bytes (a proper prefix first).
bool printer_before(const PrinterInfo& a, const PrinterInfo& b);
// The list as shown: each non-empty name once, the default marked, ordered by printer_before
// with a stable sort, and a name equal to its neighbour's removed.
std::vector<PrinterInfo> ordered_printers(const std::vector<std::string>& names,
                                          const std::optional<std::string>& default_name);

// Lists the printers with `LC_ALL=C lpstat -e` and the default with `lpstat -d`, each given
// `limit` to answer. No lpstat, no scheduler or a refusal is a failure with lpstat's own text.
PrinterList list_printers(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Runs list_printers on a detached thread named "pn-printers" that sends exactly one result and
// then asks for a repaint. Fails only when no thread can be started.
Status start_printer_listing_thread(Channel<PrinterList>::Sender result, std::function<void()> request_repaint);

// The one-line summary of the print dialog.
struct PrinterSummary {
    enum class Kind { Loading, NoPrinters, Printer };
    Kind kind = Kind::Loading;
    std::string name;     // the default printer, or the first one when none is the default
    bool is_default = false;
    size_t others = 0;    // how many other printers the list holds
};
PrinterSummary printer_summary(const std::optional<PrinterList>& printers);

// The printer-settings windows this desktop has, in the order they are offered: the print
// settings program, GNOME's printers panel and KDE's printer settings when installed, and the
// CUPS web page always.
std::vector<PrinterAction> available_printer_actions();
// The command that opens an action's window, or nothing for a window of another system.
std::optional<std::vector<std::string>> printer_action_command(PrinterAction action);
// The address of the CUPS web page of this computer.
inline constexpr std::string_view CUPS_WEB_PAGE = "http://localhost:631/";
// Opens an action's window; the failure text names what is missing or what failed.
Status run_printer_action(PrinterAction action);
// Runs run_printer_action on a detached thread named "pn-printer-action"; a failure is sent as
// its text. Nothing is sent on success. Fails only when no thread can be started.
Status start_printer_action_thread(PrinterAction action, Channel<std::string>::Sender errors);
