// Replacing files through a temporary beside them.
#include "app/utils/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace file_io = app::file_io;
using testing_support::read_all;
using testing_support::write_file_bytes;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

void write_text(int fd, const std::string& text) {
  ASSERT_TRUE(file_io::write_all(fd, text.data(), text.size()));
}

TEST(WriteFileAtomically, ReplacesTheWholeFileWithTheGivenMode) {
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "বিল INV-1.pdf";
  write_file_bytes(target, "old and longer");
  file_io::write_file_atomically(target, [](int fd) { write_text(fd, "new"); }, 0640);
  EXPECT_EQ(read_all(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(WriteFileAtomically, AFailureKeepsTheOldTargetAndLeavesNoTemporary) {
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "report.pdf";
  write_file_bytes(target, "old");

  // The writer gives up half way: its own exception comes through unchanged.
  EXPECT_THROW(file_io::write_file_atomically(target,
                                              [](int fd) {
                                                write_text(fd, "half");
                                                throw std::invalid_argument("stop");
                                              }),
               std::invalid_argument);
  // A folder in the way of the target: the rename fails.
  const fs::path blocked = dir.path() / "blocked.pdf";
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(file_io::write_file_atomically(blocked, [](int fd) { write_text(fd, "x"); }),
               std::system_error);
  // A folder that does not exist: nothing can be created.
  try {
    file_io::write_file_atomically(dir.path() / "gone" / "x.pdf", [](int) {});
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
  }
  EXPECT_EQ(read_all(target), "old");
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(CopyFileAtomically, CopiesAndRefusesToCopyAFileOverItself) {
  testing_support::TempDir dir;
  const fs::path from = dir.path() / "logo.png";
  const fs::path to = dir.path() / "branding.png";
  const std::string bytes("\x89PNG\0\r\n", 7);
  write_file_bytes(from, bytes);
  write_file_bytes(to, "older logo");
  EXPECT_TRUE(file_io::copy_file_atomically(from, to));
  EXPECT_EQ(read_all(to), bytes);

  // The same file under its own name, another spelling and a link: nothing changes.
  fs::create_symlink(from, dir.path() / "link.png");
  for (const fs::path& same : {from, dir.path() / "." / "logo.png", dir.path() / "link.png"}) {
    EXPECT_FALSE(file_io::copy_file_atomically(from, same)) << same;
    EXPECT_EQ(read_all(from), bytes);
  }
  EXPECT_EQ(entries(dir.path()), 3u);
}

TEST(CopyFileAtomically, AFailedCopyKeepsTheOldTargetAndLeavesNoTemporary) {
  testing_support::TempDir dir;
  const fs::path to = dir.path() / "branding.png";
  write_file_bytes(to, "older logo");
  fs::create_directory(dir.path() / "folder.png");
  EXPECT_THROW(file_io::copy_file_atomically(dir.path() / "missing.png", to), std::system_error);
  EXPECT_THROW(file_io::copy_file_atomically(dir.path() / "folder.png", to), file_io::NotARegularFile);
  EXPECT_EQ(read_all(to), "older logo");
  EXPECT_EQ(entries(dir.path()), 2u);
}

// Run on its own under strace by the test below.
TEST(WriteFileAtomically, DISABLED_WriteOnce) {
  const char* target = std::getenv("TARNLOW_ATOMIC_TARGET");
  ASSERT_NE(target, nullptr);
  file_io::write_file_atomically(target, [](int fd) { write_text(fd, "durable"); });
}

// The one durability rule, watched from outside the process: the file is synced before it is
// renamed over the target, and the folder is synced after the rename.
TEST(WriteFileAtomically, SyncsTheFileThenRenamesThenSyncsTheFolder) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "out.pdf";
  const fs::path log = dir.path() / "trace.log";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  testing_support::run_command(
      "TARNLOW_ATOMIC_TARGET=" + testing_support::shell_quote(target.string()) +
      " strace -qq -e signal=none -e trace=openat,fsync,rename -o " +
      testing_support::shell_quote(log.string()) + " " + testing_support::shell_quote(self) +
      " --gtest_also_run_disabled_tests --gtest_filter=WriteFileAtomically.DISABLED_WriteOnce >/dev/null");
  EXPECT_EQ(read_all(target), "durable");
  const std::string trace = read_all(log);
  const std::string folder = dir.path().string();
  const std::regex order(
      "openat\\([^\\n]*\"" + folder + "/\\.out\\.pdf\\.[^\"]+\"[^\\n]*= (\\d+)\\n"
      "(?:[^\\n]*\\n)*?fsync\\(\\1\\) += 0\\n"
      "(?:[^\\n]*\\n)*?rename\\(\"" + folder + "/\\.out\\.pdf\\.[^\"]+\", \"" + folder + "/out\\.pdf\"\\) += 0\\n"
      "(?:[^\\n]*\\n)*?openat\\([^\\n]*\"" + folder + "\", O_RDONLY\\|O_CLOEXEC\\|O_DIRECTORY\\) = (\\d+)\\n"
      "(?:[^\\n]*\\n)*?fsync\\(\\2\\) += 0\\n");
  EXPECT_TRUE(std::regex_search(trace, order)) << trace;
}

}  // namespace

namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Restores the umask it replaced.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

// The data folder holds customer records: what these helpers make is the owner's alone, even
// under a umask that would leave it open.
TEST(PrivateFiles, WrittenCopiedAndMadeAreTheOwnersAloneWhateverTheUmask) {
  const ScopedUmask open_umask(0);
  testing_support::TempDir dir;
  const fs::path written = dir.path() / "written.pdf";
  file_io::write_file_atomically(written, [](int fd) { write_text(fd, "%PDF"); });
  EXPECT_EQ(mode_of(written), 0600u);
  const fs::path copied = dir.path() / "copied.png";
  file_io::copy_file_atomically(written, copied);
  EXPECT_EQ(mode_of(copied), 0600u);

  const fs::path nested = dir.path() / "attachments" / "bill-1";
  file_io::create_private_folders(nested);
  EXPECT_EQ(mode_of(dir.path() / "attachments"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  ::chmod(nested.c_str(), 0750);
  file_io::create_private_folders(nested.string() + "/");  // an existing folder stays as it is
  EXPECT_EQ(mode_of(nested), 0750u);
  try {
    file_io::create_private_folders(written / "documents");
    ADD_FAILURE() << "a folder was made under a file";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), written);
    EXPECT_EQ(e.code(), std::errc::not_a_directory);
  }
}
