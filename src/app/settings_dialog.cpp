/*
 * Draws the settings dialog each frame. When it is closed, the config is saved and the dialog is
 * cleared, unless settings_window has already put another dialog in its place.
 */
#include "app/settings_dialog.hpp"

#include "i18n/text.hpp"
#include "storage/config.hpp"
#include "ui/dialog.hpp"
#include "ui/settings.hpp"

void show_settings_dialog(AppState& state) {
    if (!std::holds_alternative<dlg::Settings>(state.dialog)) return;
    bool open = true, close_request = false;
    DialogWindowOptions options;
    options.default_width = 560.0f;
    if (begin_dialog_window("pn-dialog-settings", tr("設定", "Settings"), state.palette, &open, options))
        settings_window(state, close_request);
    end_dialog_window();
    if (open && !close_request) return;
    // If another dialog has taken the place of this one, it is left open and nothing is written.
    if (!dialog_eq(state.dialog, Dialog{dlg::Settings{}})) return;
    (void)save_config(state.config);
    state.dialog = dlg::None{};
    state.workspace_field_active = false;
}
