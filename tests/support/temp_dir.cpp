/*
 * Gives tests throwaway state and small process helpers. The scoped classes change something in
 * their constructor and put it back in their destructor: a folder, an environment variable, or
 * both of these together with the application's database connection. The free functions find
 * fixtures, move whole files as raw bytes, run shell commands and set up refused writes or failing
 * allocations. Environment variables and the address-space limit belong to the whole process, so
 * they also reach code far from the caller.
 */
#include "support/temp_dir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/db/database.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnlow-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp replaces the six X's in place, so it needs a writable buffer with its own terminator.
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first: a test may have taken them from the folder, and remove_all could
  // then not empty it. The error_code overloads report failures without throwing out of the
  // destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// dir_ is declared before env_, so the folder exists when its path is read here. On the way out
// the connection closes first, then the variable is restored, then the folder is removed.
TempDataDir::TempDataDir() : env_("HALVORY_DATA_DIR", dir_.path().string()) {
  app::database::close_connection();
}

TempDataDir::~TempDataDir() { app::database::close_connection(); }

std::filesystem::path source_dir() {
  const char* env = std::getenv("TARNLOW_SOURCE_DIR");
  return env != nullptr && *env != '\0' ? std::filesystem::path(env) : std::filesystem::path(TARNLOW_SOURCE_DIR_DEFAULT);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string run_command(const std::string& command_line) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command_line.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed: " + command_line);
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  // release() hands the stream over so that pclose runs once and its status can be read; the
  // deleter closes it only if reading throws.
  const int status = pclose(pipe.release());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command_line +
                             "\n" + out);
  }
  return out;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
      // quote added and the text reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

void limit_address_space(long long headroom) {
  long long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  // The first number in statm is the total size in pages. With 4096-byte pages, 50000 pages and a
  // headroom of 1000000, the limit is 205800000 bytes.
  const auto limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + headroom);
  const struct rlimit lim = {limit, limit};
  setrlimit(RLIMIT_AS, &lim);
}

std::optional<std::filesystem::path> folder_refusing_new_files() {
  const std::filesystem::path sysfs = "/sys/kernel";
  std::error_code ec;
  if (!std::filesystem::is_directory(sysfs, ec)) return std::nullopt;
  return sysfs;
}

}  // namespace testing_support
