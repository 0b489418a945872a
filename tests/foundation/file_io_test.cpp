// Replacing files through a temporary beside them, whole copies, and what a killed copy left.
#include "app/utils/file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/platform/file_size_limit.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/unwritten_fifo.h"

namespace {

namespace fs = std::filesystem;
namespace file_io = app::file_io;
using testing_support::read_all;
using testing_support::ScopedUmask;
using testing_support::write_file_bytes;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

void write_text(int fd, const std::string& text) {
  ASSERT_TRUE(file_io::write_all(fd, text.data(), text.size()));
}

// Folders made on the way to one that cannot be made (a name longer than the file system
// allows) go again, every one of them, outermost included; folders that were there stay.
TEST(CreatePrivateFolders, AFailureRemovesEveryFolderItMade) {
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "there" / "made" / "deeper" / std::string(300, 'x');
  fs::create_directory(dir.path() / "there");
  try {
    file_io::create_private_folders(target);
    ADD_FAILURE() << "made";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::filename_too_long);
    EXPECT_EQ(e.path1(), target);
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "there"));
  EXPECT_EQ(entries(dir.path() / "there"), 0u);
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

// A write past the limit on the size of files names the limit (the system says only "File
// too large"), still reads as that error, and leaves the old file and no temporary.
TEST(FileSizeLimit, AWriteItStopsNamesItAndChangesNothing) {
  testing_support::TempDir dir;
  const fs::path source = dir.path() / "scan.png";
  write_file_bytes(source, std::string(100 << 10, 'x'));
  const fs::path to = dir.path() / "logo.png";
  write_file_bytes(to, "older logo");
  const std::string big(100 << 10, 'y');
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const Case cases[] = {
      {"copy", [&] { file_io::copy_file_atomically(source, to); },
       "cannot write beside " + to.string() + ": a limit on the size of files (64 KB, ulimit -f) stopped the write"},
      {"write",
       [&] {
         file_io::write_file_atomically(to, [&](int fd) {
           if (!file_io::write_all(fd, big.data(), big.size())) file_io::throw_system_error("cannot write", errno);
         });
       },
       "cannot write: a limit on the size of files (64 KB, ulimit -f) stopped the write"},
  };
  for (const Case& c : cases) {
    try {
      const testing_support::ScopedFileSizeLimit limit(64 << 10);
      c.write();
      ADD_FAILURE() << c.what << " written";
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
      EXPECT_EQ(e.code(), std::errc::file_too_large) << c.what;
    }
    EXPECT_EQ(read_all(to), "older logo") << c.what;
    EXPECT_EQ(entries(dir.path()), 2u) << c.what;
  }
  // Without a limit EFBIG is the file system's own and keeps the system's words; a limit not in
  // whole KB is counted in bytes; other errors are untouched.
  if (!app::platform::file_size_limit()) {
    EXPECT_EQ(app::platform::file_error_code(EFBIG).message(), std::generic_category().message(EFBIG));
  }
  {
    const testing_support::ScopedFileSizeLimit limit(1000);
    EXPECT_EQ(app::platform::file_error_code(EFBIG).message(),
              "a limit on the size of files (1000 bytes, ulimit -f) stopped the write");
    EXPECT_EQ(app::platform::file_error_code(ENOSPC), std::error_code(ENOSPC, std::generic_category()));
  }
}

// A source that changes size while it is copied, changed at the copy's first slice.
struct ChangingSource {
  static inline fs::path path;
  static inline off_t new_size = 0;
  static void change(std::string_view where) {
    if (where != "copy slice" || path.empty()) return;
    ASSERT_EQ(::truncate(path.c_str(), new_size), 0);
    path.clear();  // once
  }
};

// A copy is whole or fails: a source that shrinks (the old copy ended in zeros) or grows
// while it is copied fails with a message naming it, and the target keeps its old content.
TEST(CopyFileAtomically, ASourceThatChangesSizeMeanwhileFailsTheCopy) {
  testing_support::TempDir dir;
  const fs::path from = dir.path() / "scan.png";
  const fs::path to = dir.path() / "logo.png";
  constexpr off_t kSize = 3 << 20;  // three slices
  for (const off_t changed_size : {kSize / 2 + 7, kSize + 5}) {
    SCOPED_TRACE(changed_size);
    write_file_bytes(from, std::string(kSize, 'x'));
    write_file_bytes(to, "older logo");
    ChangingSource::path = from;
    ChangingSource::new_size = changed_size;
    file_io::set_checkpoint_hook(ChangingSource::change);
    try {
      file_io::copy_file_atomically(from, to);
      ADD_FAILURE() << "the copy was kept: " << fs::file_size(to) << " bytes";
    } catch (const file_io::SourceChanged& e) {
      EXPECT_EQ(std::string(e.what()), from.string() +
                                           " changed while it was being copied, so the copy was not kept. Try "
                                           "again once the file is complete.");
    }
    file_io::set_checkpoint_hook(nullptr);
    EXPECT_TRUE(ChangingSource::path.empty()) << "the source was never changed";
    EXPECT_EQ(read_all(to), "older logo");
    EXPECT_EQ(entries(dir.path()), 2u);
  }
}

// A staged version replaces the target only when placed; dropped, it leaves nothing.
TEST(StagedFile, ReplacesTheTargetOnlyWhenPlaced) {
  testing_support::TempDir dir;
  const fs::path target = dir.path() / "background.png";
  write_file_bytes(target, "old");
  {
    const file_io::StagedFile staged(target, [](int fd) { write_text(fd, "abandoned"); }, 0600);
    EXPECT_EQ(read_all(staged.temp_path()), "abandoned");
    EXPECT_EQ(read_all(target), "old");
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  file_io::StagedFile staged(target, [](int fd) { write_text(fd, "new"); }, 0600);
  staged.place();
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Only the temporaries of the named targets, written before the start, regular files: never
// another name, a newer file, a folder or a link of that form.
TEST(RemoveStaleTemps, RemovesOnlyOldTemporariesOfTheNamedTargets) {
  testing_support::TempDir dir;
  const auto old_file = [&](const std::string& name) {
    write_file_bytes(dir.path() / name, "x");
    fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  const auto started = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  old_file(".logo.png.Ab12Cd");
  old_file(".logo.jpeg.zzzzzz");
  old_file(".logo.png.Ab12C");       // five characters
  old_file(".logo.png.Ab12Cd.bak");
  old_file(".other.png.Ab12Cd");     // another target
  old_file("logo.png");
  old_file(".logo.png.Ab-2Cd");
  write_file_bytes(dir.path() / ".logo.png.NowNow", "a copy under way");
  fs::create_directory(dir.path() / ".logo.png.Folder");
  fs::create_symlink(dir.path() / "logo.png", dir.path() / ".logo.png.LinkAb");

  const auto ours = [](std::string_view target) { return target == "logo.png" || target == "logo.jpeg"; };
  EXPECT_EQ(file_io::remove_stale_temps(dir.path(), ours, started), 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".logo.png.Ab-2Cd", ".logo.png.Ab12C", ".logo.png.Ab12Cd.bak",
                                            ".logo.png.Folder", ".logo.png.LinkAb", ".logo.png.NowNow",
                                            ".other.png.Ab12Cd", "logo.png"}));
}

// What may be replaced by a rename: nothing, a regular file, or a link to one; anything else
// is refused by name and left as it is.
TEST(RequireReplaceable, RefusesSpecialFilesAndLinksToThemByName) {
  testing_support::TempDir dir;
  const fs::path regular = dir.path() / "old.zip";
  write_file_bytes(regular, "x");
  const testing_support::UnwrittenFifo fifo(dir.path() / "pipe.zip");
  fs::create_directory(dir.path() / "folder.zip");
  const fs::path socket_path = dir.path() / "socket.zip";
  const file_io::Fd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(regular, dir.path() / "link.zip");
  fs::create_symlink(dir.path() / "gone.zip", dir.path() / "dangling.zip");
  fs::create_symlink(fifo.path(), dir.path() / "link-to-pipe.zip");

  for (const char* fine : {"new.zip", "old.zip", "link.zip", "dangling.zip"}) {
    EXPECT_NO_THROW(file_io::require_replaceable(dir.path() / fine)) << fine;
  }
  const std::pair<fs::path, const char*> refused[] = {
      {fifo.path(), "a named pipe"},
      {dir.path() / "folder.zip", "a folder"},
      {socket_path, "a socket"},
      {dir.path() / "link-to-pipe.zip", "a named pipe"},
      {"/dev/full", "a device"},
  };
  for (const auto& [path, kind] : refused) {
    try {
      file_io::require_replaceable(path);
      ADD_FAILURE() << path << " passed";
    } catch (const file_io::NotARegularFile& e) {
      EXPECT_EQ(std::string(e.what()), path.string() + " is " + kind + ", not a regular file.");
    }
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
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
