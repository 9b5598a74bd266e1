#pragma once
// A fixture with the system's fonts and the script fonts loaded from them for shaping;
// its tests are skipped where no script font is installed.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"

class SystemScriptFonts : public ::testing::Test {
protected:
    std::optional<HeadlessUi> ui;
    FontIndex index;
    std::vector<ScriptFontFile> files;

    void SetUp() override {
        ui.emplace();
        scan_font_dir("/usr/share/fonts", 0, index);
        files = load_script_fonts(index);
        if (!script_fonts_ready()) GTEST_SKIP() << "no script fonts installed";
    }
};
