#pragma once
// The per-user folder under which applications keep their data (the role of the Windows
// roaming folder, APPDATA).

#include <filesystem>

namespace app::platform {

// On Windows: APPDATA, or home\AppData\Roaming when it is unset or empty.
// On Linux: XDG_DATA_HOME, or $HOME/.local/share when it is unset or empty.
// Read afresh on every call.
std::filesystem::path roaming_data_root();

// The user's home folder: $HOME, else the password database, else the current folder.
std::filesystem::path home_dir();

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace app::platform
