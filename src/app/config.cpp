#include "app/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/platform/data_root.h"

namespace app::config {

namespace {

std::string read_default_api_base_url() {
  const char* env = std::getenv("HALVORY_API_BASE_URL");
  return env != nullptr ? std::string(env) : std::string(BUILTIN_API_BASE_URL);
}

// Creates `given` with its missing parents; the folder itself gets mode 0700 because it holds
// customer records and the web-service token.
void create_private_dir(const std::filesystem::path& given) {
  if (std::filesystem::is_directory(given)) return;
  // "data/" and "data/." name the folder "data": make that one private, not only its parent.
  std::filesystem::path dir = given;
  while ((!dir.has_filename() || dir.filename() == ".") && dir.has_relative_path() &&
         !dir.parent_path().empty()) {
    dir = dir.parent_path();
  }
  if (dir.has_parent_path() && !dir.parent_path().empty()) {
    std::filesystem::create_directories(dir.parent_path());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::filesystem::filesystem_error("cannot create data folder", dir,
                                            std::error_code(errno, std::generic_category()));
  }
  if (!std::filesystem::is_directory(dir)) {
    throw std::filesystem::filesystem_error(
        "cannot create data folder", dir, std::make_error_code(std::errc::not_a_directory));
  }
}

}  // namespace

const std::string DEFAULT_API_BASE_URL = read_default_api_base_url();

std::filesystem::path assets_dir() { return platform::executable_dir() / "assets"; }

std::filesystem::path icon_path() { return assets_dir() / "icon.ico"; }

std::vector<std::filesystem::path> icon_png_paths() {
  std::vector<std::filesystem::path> paths;
  for (const int size : {256, 48, 32, 16}) {
    paths.push_back(assets_dir() / ("icon-" + std::to_string(size) + ".png"));
  }
  return paths;
}

std::filesystem::path get_app_data_dir() {
  const char* env = std::getenv("HALVORY_DATA_DIR");
  const std::filesystem::path dir = (env != nullptr && *env != '\0')
                                        ? std::filesystem::path(env)
                                        : platform::roaming_data_root() / APP_NAME;
  create_private_dir(dir);
  return dir;
}

std::filesystem::path get_db_path() { return get_app_data_dir() / "tarnlow.db"; }

}  // namespace app::config
