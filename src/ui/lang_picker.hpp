#pragma once
// The settings window's first section: the interface language. A search over names and codes,
// the pinned languages as pills above the list, a pin button on every language row, and a
// warning on languages whose script no installed font covers. Choosing a language queues
// SetLanguage (unless it is already the setting); a pin click changes the pinned list and
// writes the settings at once, and never chooses the language.
#include "state/state.hpp"

void language_picker_section(AppState& state);
