#pragma once
// Printer values the application state keeps.
#include <cstdint>
#include <string>

// One entry of the printer list.
struct PrinterInfo {
    std::string name;
    bool is_default = false;
    friend bool operator==(const PrinterInfo&, const PrinterInfo&) = default;
};

// A printer-settings window to open. The first five name other systems' windows and are kept
// so that stored and queued values keep their meaning; this system offers the last four.
enum class PrinterAction : uint8_t {
    WindowsPrinterSettings = 0,
    AddPrinterWizard = 1,
    AddDriverWizard = 2,
    InstalledDrivers = 3,
    SystemPrinterSettings = 4,
    SystemConfigPrinter = 5,
    GnomeSettings = 6,
    KdeSettings = 7,
    CupsAdmin = 8,
};
