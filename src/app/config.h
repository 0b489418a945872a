#pragma once
// Program-wide constants and the per-user data folder.

#include <filesystem>
#include <string>
#include <vector>

namespace app::config {

inline constexpr const char* APP_NAME = "HalvoryTarnlow";

// The company name shown and printed while the `shop_name` setting is unset or NULL.
inline constexpr const char* DEFAULT_SHOP_NAME = "Halvory Tarnlow";

// The web service host. Printed documents name it in their brand line, and the built-in
// base URL of the web service points at it.
// The host is written once, here; both constants are made from it.
#define TARNLOW_WEB_SERVICE_HOST "tarnlow.halvory.com"
inline constexpr const char* WEB_SERVICE_HOST = TARNLOW_WEB_SERVICE_HOST;
inline constexpr const char* BUILTIN_API_BASE_URL = "https://" TARNLOW_WEB_SERVICE_HOST;
#undef TARNLOW_WEB_SERVICE_HOST

inline constexpr int AUTO_SYNC_INTERVAL_SECONDS = 600;

// HALVORY_API_BASE_URL when that variable exists (an empty value included), else the
// built-in base URL. Read once, when the program loads.
extern const std::string DEFAULT_API_BASE_URL;

// The "assets" folder shipped beside the executable (window icons); never written.
std::filesystem::path assets_dir();
// assets/icon.ico
std::filesystem::path icon_path();
// assets/icon-256.png, icon-48.png, icon-32.png, icon-16.png, in this order.
std::vector<std::filesystem::path> icon_png_paths();

// HALVORY_DATA_DIR when set and not empty (used exactly), else APP_NAME under the per-user
// roaming data folder. Created (mode 0700) with any missing parents on every call; the
// environment is read afresh each time. File-system errors propagate.
std::filesystem::path get_app_data_dir();

// "tarnlow.db" in the data folder (which exists afterwards).
std::filesystem::path get_db_path();

}  // namespace app::config
