#pragma once
// The per-user folder under which applications keep their data (the role of the Windows
// roaming folder, APPDATA).

#include <filesystem>

namespace app::platform {

// On Windows: APPDATA, or home\AppData\Roaming when it is unset or empty.
// On Linux: XDG_DATA_HOME when it is an absolute path, otherwise (unset, empty or relative)
// $HOME/.local/share.
// Read afresh on every call.
std::filesystem::path roaming_data_root();

// The user's home folder: $HOME, else the password database, else the current folder.
std::filesystem::path home_dir();

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace app::platform
