#pragma once
// Printer values the application state keeps.
#include <cstdint>
#include <string>

// One entry of the printer list.
struct PrinterInfo {
    std::string name;
    bool is_default = false;
};

// A printer-settings window to open.
enum class PrinterAction : uint8_t {
    WindowsPrinterSettings = 0,
    AddPrinterWizard = 1,
    AddDriverWizard = 2,
    InstalledDrivers = 3,
    SystemPrinterSettings = 4,
    SystemConfigPrinter = 5,
};
