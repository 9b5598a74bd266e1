#pragma once
// Per-user folders.
#include <filesystem>

namespace fs = std::filesystem;

fs::path home_dir();       // $HOME, else the password database entry
fs::path config_root();    // $XDG_CONFIG_HOME, else ~/.config (the settings folder's parent)
fs::path data_root();      // $XDG_DATA_HOME, else ~/.local/share
fs::path documents_dir();  // XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents
fs::path downloads_dir();  // XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads
fs::path temp_root();      // $TMPDIR, else /tmp
fs::path runtime_root();   // $XDG_RUNTIME_DIR when it is absolute, else empty
fs::path cache_root();     // $XDG_CACHE_HOME, else ~/.cache
// The folder beside the running executable (empty when it cannot be found).
fs::path executable_dir();
