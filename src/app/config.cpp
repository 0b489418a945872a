#include "app/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "app/platform/data_root.h"
#include "app/utils/file_io.h"

namespace app::config {

namespace {

std::string read_default_api_base_url() {
  const char* env = std::getenv("HALVORY_API_BASE_URL");
  return env != nullptr ? std::string(env) : std::string(BUILTIN_API_BASE_URL);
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

namespace {

std::filesystem::path app_data_dir_path() {
  const char* env = std::getenv("HALVORY_DATA_DIR");
  return (env != nullptr && *env != '\0') ? std::filesystem::path(env) : platform::roaming_data_root() / APP_NAME;
}

}  // namespace

std::filesystem::path get_app_data_dir() {
  const std::filesystem::path dir = app_data_dir_path();
  // Every folder made on the way is private too: the data folder holds customer records and
  // the web-service token, and a folder above it that others may write would let them rename
  // it away.
  file_io::create_private_folders(dir);
  return dir;
}

std::filesystem::path get_db_path() { return get_app_data_dir() / "tarnlow.db"; }

namespace {

// "name (uid N)" of a user id, or "uid N" when the password database does not know it.
std::string describe_user(uid_t uid) {
  const std::string id = "uid " + std::to_string(uid);
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr && pw->pw_name != nullptr ? std::string(pw->pw_name) + " (" + id + ")" : id;
}

std::string cannot_use(const std::filesystem::path& dir, const std::string& why) {
  return "The data folder " + dir.string() + " cannot be used: " + why + ".";
}

// The folder itself, not a link to one: stat data of `dir` or DataFolderError.
struct stat stat_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    throw DataFolderError(cannot_use(dir, std::generic_category().message(errno)));
  }
  if (S_ISLNK(st.st_mode) && ::stat(dir.c_str(), &st) != 0) {
    throw DataFolderError(cannot_use(dir, std::generic_category().message(errno)));
  }
  if (!S_ISDIR(st.st_mode)) throw DataFolderError(cannot_use(dir, "it is not a folder"));
  return st;
}

// Customer records and the web-service token: nobody else may add, remove or swap files. Only
// the write permission of group and others goes; reading, searching and the sticky bit of a
// folder the user shares stay as they were (0775 becomes 0755, 1777 becomes 1755).
void forbid_others_writing(const std::filesystem::path& dir, const struct stat& st) {
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  const mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  if (::chmod(dir.c_str(), mode) != 0) {
    throw DataFolderError(cannot_use(dir, "others may write in it, and its mode cannot be set to " + file_io::permission_text(mode) +
                                              " (" + std::generic_category().message(errno) + ")"));
  }
}

// Gives the entry `name` of `dir` exactly `mode` when it is one of `type` (S_IFREG, S_IFDIR;
// a link is left alone) owned by this user. A file without the owner's write permission keeps
// its mode: the user made it read-only, and opening the database refuses it. Best effort: the
// entries stay usable with their old modes.
void make_private(const std::filesystem::path& dir, const char* name, mode_t type, mode_t mode) {
  const std::filesystem::path path = dir / name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != type || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 07777) == mode) return;
  if (type == S_IFREG && (st.st_mode & S_IWUSR) == 0) return;
  ::chmod(path.c_str(), mode);
}

// What older versions left wider than we now make them: the database and its side files
// become 0600, our subfolders 0700.
void make_our_entries_private(const std::filesystem::path& dir) {
  for (const char* file : {"tarnlow.db", "tarnlow.db-wal", "tarnlow.db-shm", "tarnlow.db-journal"}) {
    make_private(dir, file, S_IFREG, 0600);
  }
  for (const char* folder : {"attachments", "branding", "custom_layout", "documents"}) {
    make_private(dir, folder, S_IFDIR, 0700);
  }
}

// The one-program lock on `dir`, or nullopt when another program holds it. When the lock file
// cannot be made or locked at all, no other program holds it, and `check` runs first: what it
// refuses (a read-only folder) tells more than the lock file does.
std::optional<platform::InstanceLock> take_lock(const std::filesystem::path& dir, const std::function<void()>& check) {
  try {
    return platform::InstanceLock::try_take(dir);
  } catch (const std::system_error& e) {
    if (check) check();
    throw DataFolderError(cannot_use(dir, e.what()));
  }
}

}  // namespace

ClaimedDataDir claim_data_dir(const std::function<void()>& check) {
  const std::filesystem::path dir = app_data_dir_path();
  file_io::FoldersMade made;
  try {
    made.add(file_io::create_private_folders(dir));
  } catch (const std::filesystem::filesystem_error& e) {
    const std::filesystem::path where = e.path1().empty() ? dir : e.path1();
    throw DataFolderError(cannot_use(where, e.code() == std::errc::not_a_directory
                                                ? std::string("it is not a folder")
                                                : e.code().message()));
  }
  const struct stat st = stat_folder(dir);
  if (st.st_uid != ::geteuid()) {
    throw DataFolderError("The data folder " + dir.string() + " belongs to another user, " +
                          describe_user(st.st_uid) + ".\n\nStart Halvory Tarnlow as that user, make " +
                          describe_user(::geteuid()) + " its owner (chown -R), or set HALVORY_DATA_DIR " +
                          "to a folder of your own.");
  }
  // The lock before anything of what the folder holds is read: a second start reads nothing
  // of the running program's files, and hears only that it runs.
  std::optional<platform::InstanceLock> lock = take_lock(dir, check);
  if (!lock) {
    throw DataFolderInUse("Halvory Tarnlow is already running with this data folder:\n" + dir.string() +
                          "\n\nUse the window that is open.");
  }
  ClaimedDataDir claim(dir, std::move(*lock), made.release());
  if (check) {
    try {
      check();
    } catch (...) {
      claim.give_up();
      throw;
    }
  }
  return claim;
}

void ClaimedDataDir::give_up() {
  lock_.give_up();
  file_io::remove_empty_folders(std::exchange(made_, {}));
}

void ClaimedDataDir::tighten() const {
  forbid_others_writing(dir_, stat_folder(dir_));
  make_our_entries_private(dir_);
}

}  // namespace app::config
