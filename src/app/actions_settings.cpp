// Settings actions: theme, font pairing, language, provider and the settings window.
#include "app/apply.hpp"
#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "i18n/text.hpp"

namespace fs = std::filesystem;

namespace {

// The choice is saved before it is applied. With no apply_language service, a set language goes
// straight to the UI and a null one changes nothing there; in both cases the fonts in use become
// the default-constructed result's fonts.
void set_language(AppState& state, std::optional<uint8_t> language) {
    state.config.language = language;
    (void)save_config(state.config);
    LanguageApplied applied;
    if (state.services.apply_language) {
        applied = state.services.apply_language(state.config);
    } else if (language) {
        set_ui_language(*language);
    }
    state.fonts_in_use = std::move(applied.fonts);
    state.restyle_requested = true;
    // A notice from applying the language replaces the usual status, which is then skipped.
    if (applied.notice) {
        set_status(state, std::move(*applied.notice));
        return;
    }
    // A null language means following detection: the name shown comes from detect_language when
    // that service exists, else from the current UI language.
    uint8_t shown = language ? *language
                             : (state.services.detect_language ? state.services.detect_language() : current_language());
    set_status(state, tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", language_native_name(shown)}}));
}

void set_theme(AppState& state, Theme theme) {
    Theme old = state.config.theme;
    state.config.theme = theme;
    state.palette = theme_palette(theme);
    state.restyle_requested = true;
    // Fonts are reloaded only under Auto pairing and only when the two themes recommend different
    // pairings; two themes sharing a recommendation keep the loaded fonts.
    if (state.config.font_pairing == FontPairing::Auto && recommended_pairing(old) != recommended_pairing(theme))
        state.refont_requested = true;
    (void)save_config(state.config);
    set_status(state, tr_fmt("テーマ: {theme}", "Theme: {theme}", {{"theme", theme_label_plain(theme)}}));
}

}  // namespace

void apply(AppState& state, act::SetTheme& a) {
    set_theme(state, a.theme);
}

// Any pairing choice, Auto included, asks for a font reload before the setting is saved.
void apply(AppState& state, act::SetFontPairing& a) {
    state.config.font_pairing = a.pairing;
    state.refont_requested = true;
    (void)save_config(state.config);
}

void apply(AppState& state, act::SetLanguage& a) {
    set_language(state, a.language);
}

void apply(AppState& state, act::OpenDialog&) {
    state.dialog = dlg::Settings{};
}

void apply(AppState& state, act::SetProvider& a) {
    state.config.provider = a.provider;
    (void)save_config(state.config);
}
