#pragma once
// Test fixtures shared by every test area.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets the process umask for the object's lifetime, then restores the one it replaced.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// A folder in which nobody, root included, can create a file (sysfs), or nullopt where the
// machine has none mounted (a bare chroot): tests of a refused write skip there.
std::optional<std::filesystem::path> folder_refusing_new_files();

// A fresh data folder (HALVORY_DATA_DIR) with the process connection closed before and after,
// so each test gets its own database.
class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// The repository's source folder: TARNLOW_SOURCE_DIR when set, else the folder the tests were
// built from, so a test binary finds its fixtures from any working folder.
std::filesystem::path source_dir();

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_all(const std::filesystem::path& path);

// Writes `bytes` to the file at `path`, creating missing folders above it.
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

// Runs a command line through /bin/sh (test code only) and returns its standard output.
// Throws std::runtime_error when the command exits non-zero.
std::string run_command(const std::string& command_line);

// Quotes a text for /bin/sh.
std::string shell_quote(const std::string& text);

// Leaves the process about `headroom` bytes of address space beyond what it uses now, so an
// allocation that would take more fails with std::bad_alloc. For death-test children only.
void limit_address_space(long long headroom);

// Whether such a limit leaves the allocator failing as the C library's does: under
// ThreadSanitizer its own allocator dies instead of throwing.
constexpr bool address_space_limit_throws() {
#if defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

}  // namespace testing_support
