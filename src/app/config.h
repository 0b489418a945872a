#pragma once
// Program-wide constants and the per-user data folder.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/instance_lock.h"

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
// built-in base URL. Read once, when the program loads, and kept as it is: the web-service
// client checks it before every request as it checks a stored address (api::check_base_url),
// so a wrong value fails each sync as a wrong setting and is never sent to.
extern const std::string DEFAULT_API_BASE_URL;

// The "assets" folder shipped beside the executable (window icons); never written.
std::filesystem::path assets_dir();
// assets/icon.ico
std::filesystem::path icon_path();
// assets/icon-256.png, icon-48.png, icon-32.png, icon-16.png, in this order.
std::vector<std::filesystem::path> icon_png_paths();

// HALVORY_DATA_DIR when set and not empty (used exactly), else APP_NAME under the per-user
// roaming data folder. Created with any missing parents on every call, each folder made here
// mode 0700 whatever the umask; the environment is read afresh each time. File-system errors
// propagate.
std::filesystem::path get_app_data_dir();

// "tarnlow.db" in the data folder (which exists afterwards).
std::filesystem::path get_db_path();

// The data folder cannot be used for this run; the message says what is wrong, names the
// path and, where there is one, the way to mend it.
class DataFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Another running program holds the data folder.
class DataFolderInUse : public DataFolderError {
 public:
  using DataFolderError::DataFolderError;
};

// The data folder claimed for this run (claim_data_dir): its one-program lock, held as long
// as this object, or the process.
class ClaimedDataDir {
 public:
  // `made`: the folders the claim made on the way to `dir`, outermost first.
  ClaimedDataDir(std::filesystem::path dir, platform::InstanceLock lock, std::vector<std::filesystem::path> made)
      : dir_(std::move(dir)), lock_(std::move(lock)), made_(std::move(made)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // Once the start goes on (the database opened): takes the write permission of group and
  // others from a folder of ours that others may write (its other bits stay: 0775 becomes
  // 0755, 1777 becomes 1755; DataFolderError when that fails), and gives what an older version
  // left wider its private mode: tarnlow.db and its -wal, -shm and -journal 0600 (not one
  // without the owner's write permission), the attachments, branding, custom_layout and
  // documents folders 0700; entries of another user and links stay as they are.
  void tighten() const;

  // The start was refused after the claim: drops the lock, and the lock file when this claim
  // made it, then the folders it made while they are empty, so the folder is left as it was
  // found, or not there when it was not.
  void give_up();

 private:
  std::filesystem::path dir_;
  platform::InstanceLock lock_;
  std::vector<std::filesystem::path> made_;
};

// Start-up, before anything else touches the data folder: makes it as get_app_data_dir does,
// refuses a path that is no folder or a folder of another user (DataFolderError), takes the
// one-program lock (DataFolderInUse, with nothing in the folder read or changed, when another
// running program holds it, whatever else would refuse the start), then runs `check` (the
// caller's refusals of what the folder holds, which change nothing; its exception propagates
// once the lock is given up). Nothing in the folder changes but the lock file; the tightening
// waits for ClaimedDataDir::tighten. A refusal removes the lock file and the folders the claim
// made (the data folder and its parents that were not there).
ClaimedDataDir claim_data_dir(const std::function<void()>& check = nullptr);

}  // namespace app::config
