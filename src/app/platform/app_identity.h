#pragma once
// The identity a desktop shell groups the program's windows by.

#include <string>

namespace app::platform {

// Registers the application's user-model id with the desktop shell where the platform has
// one; a no-op where it does not (Linux: the window class serves instead).
void set_app_user_model_id(const std::string& id) noexcept;

}  // namespace app::platform
