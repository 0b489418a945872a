// Backup export, checked with independent readers (7zz, Python's zipfile and a Python decoder)
// and a real SQLite database in a fresh data folder.

#include "app/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/config.h"
#include "app/db/database.h"
#include "app/utils/file_io.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/unwritten_fifo.h"
#include "support/zip_readers.h"

namespace {

namespace fs = std::filesystem;
using app::backup::BackupScope;
using app::backup::export_backup;
using testing_support::read_file_bytes;
using testing_support::ScopedEnv;
using testing_support::TempDataDir;
using testing_support::TempDir;
using testing_support::write_file_bytes;

std::vector<std::string> listing_names(const fs::path& zip) {
  std::vector<std::string> names;
  for (const auto& e : testing_support::python_zip_listing(zip)) names.push_back(e["name"]);
  return names;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `sql` on its own connection to the database file at `path` and returns the first
// column of the first row as text.
std::string sqlite_scalar(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out = "<no row>";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Every test gets its own data folder and its own temporary folder, so leftovers show.
class BackupTest : public ::testing::Test {
 protected:
  TempDataDir data;
  TempDir out;
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
};

TEST_F(BackupTest, FullBackupOpensInIndependentReadersWithEverythingInOrder) {
  namespace db = app::database;
  db::set_config("api_token", "OLD-TOKEN-7f3a9c");
  db::set_config("api_token", "LIVE-TOKEN-51be02");  // the old value may linger in free space
  db::set_config("shop_name", "Karim C & F");
  // Held in the write-ahead log only, not yet checkpointed into the database file.
  db::get_connection().execute("INSERT INTO customers (id, name) VALUES ('c-wal', 'Only in WAL')");
  ASSERT_GT(fs::file_size(data.path() / "tarnlow.db-wal"), 0u);

  const fs::path att = data.path() / "attachments";
  write_file_bytes(att / "ab-c" / "y.pdf", "y");
  write_file_bytes(att / "ab" / "z.pdf", "z");
  write_file_bytes(att / "bill-2" / "B.png", "B");
  write_file_bytes(att / "bill-2" / "a.png", "a");
  write_file_bytes(att / "bill-1" / "চালান স্ক্যান.pdf", std::string(100000, 'x'));
  fs::create_directories(att / "bill-3-empty");
  write_file_bytes(data.path() / "branding" / "signature.png", "sig");
  write_file_bytes(data.path() / "branding" / "logo.png", "logo");
  write_file_bytes(data.path() / "documents" / "INV-1.pdf", "not archived");
  write_file_bytes(data.path() / "custom_layout" / "background.png", "not archived");

  const fs::path zip = out.path() / "halvory-tarnlow-backup-2026-12-17.zip";
  const std::string password = "গোপন পাসওয়ার্ড";
  std::vector<std::pair<int, int>> progress;
  const auto result = export_backup(zip.string(), password, {},
                                    {.on_progress = [&](int done, int total) { progress.emplace_back(done, total); }});
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.saved_path, zip.string());
  // Once the files are known, then after each one went in.
  std::vector<std::pair<int, int>> expected_progress;
  for (int done = 0; done <= 8; ++done) expected_progress.emplace_back(done, 8);
  EXPECT_EQ(progress, expected_progress);

  const std::vector<std::string> expected = {
      "database/tarnlow.db",          "attachments/ab/z.pdf",      "attachments/ab-c/y.pdf",
      "attachments/bill-1/চালান স্ক্যান.pdf", "attachments/bill-2/a.png", "attachments/bill-2/B.png",
      "branding/logo.png",            "branding/signature.png"};
  EXPECT_EQ(listing_names(zip), expected);
  EXPECT_EQ(result.file_count, static_cast<int>(expected.size()));

  EXPECT_FALSE(testing_support::sevenzip_tests_ok(zip, "wrong"));
  const fs::path x7 = out.path() / "x7";
  testing_support::sevenzip_extract(zip, password, x7);
  const fs::path xp = out.path() / "xp";
  testing_support::python_zip_extract(zip, password, xp);
  for (const fs::path& x : {x7, xp}) {
    EXPECT_EQ(read_file_bytes(x / "attachments" / "bill-1" / "চালান স্ক্যান.pdf"), std::string(100000, 'x'));
    EXPECT_EQ(read_file_bytes(x / "branding" / "logo.png"), "logo");
    const fs::path copy = x / "database" / "tarnlow.db";
    EXPECT_EQ(folder_names(x / "database"), std::vector<std::string>{"tarnlow.db"});  // no side files
    EXPECT_EQ(sqlite_scalar(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqlite_scalar(copy, "SELECT name FROM customers WHERE id = 'c-wal'"), "Only in WAL");
    EXPECT_EQ(sqlite_scalar(copy, "SELECT value FROM app_config WHERE key = 'shop_name'"), "Karim C & F");
    EXPECT_EQ(sqlite_scalar(copy, "SELECT count(*) FROM app_config WHERE key = 'api_token'"), "0");
    const std::string raw = read_file_bytes(copy);
    EXPECT_EQ(raw.find("TOKEN"), std::string::npos) << "a token's bytes survive in the copy";
  }
  // The live database keeps its token, and the temporary copy is gone.
  EXPECT_EQ(db::get_config("api_token"), "LIVE-TOKEN-51be02");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_EQ(folder_names(out.path()), (std::vector<std::string>{zip.filename().string(), "x7", "xp"}));
}

TEST_F(BackupTest, InputIsCheckedBeforeTheDataFolderIsTouched) {
  const fs::path unborn = out.path() / "no-data-folder-yet";
  ScopedEnv env("HALVORY_DATA_DIR", unborn.string());
  const fs::path zip = out.path() / "b.zip";
  const BackupScope nothing{false, false, false};

  auto r = export_backup(zip.string(), "", nothing);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Enter a password to protect the backup.");
  r = export_backup(zip.string(), "   ", nothing);
  EXPECT_EQ(r.error, "Choose at least one thing to include.");
  EXPECT_FALSE(r.saved_path);
  EXPECT_EQ(r.file_count, 0);
  EXPECT_FALSE(fs::exists(unborn));
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(BackupTest, NothingToBackUpLeavesNoFileAndKeepsAnEarlierOne) {
  struct Case {
    const char* what;
    BackupScope scope;
    bool empty_subfolder;
  };
  const Case cases[] = {
      {"attachments only, no folder", {false, true, false}, false},
      {"attachments only, empty subfolders", {false, true, false}, true},
      {"database only, no database file", {true, false, false}, false},
      {"branding only, no folder", {false, false, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.empty_subfolder) fs::create_directories(data.path() / "attachments" / "bill-9" / "scans");
    const fs::path fresh = out.path() / "fresh.zip";
    auto r = export_backup(fresh.string(), "pw", c.scope);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Nothing to back up yet.");
    EXPECT_FALSE(fs::exists(fresh));

    const fs::path earlier = out.path() / "earlier.zip";
    write_file_bytes(earlier, "an earlier backup");
    r = export_backup(earlier.string(), "pw", c.scope);
    EXPECT_EQ(r.error, "Nothing to back up yet.");
    EXPECT_EQ(read_file_bytes(earlier), "an earlier backup");
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"earlier.zip"});
    fs::remove(earlier);
  }
  EXPECT_FALSE(fs::exists(data.path() / "tarnlow.db"));  // no database was made to copy
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(BackupTest, AFailedExportKeepsTheEarlierBackupAndLeavesNoTemporaryFiles) {
  app::database::set_config("shop_name", "X");
  const fs::path zip = out.path() / "backup.zip";
  ASSERT_TRUE(export_backup(zip.string(), "pw").ok);
  const std::string good = read_file_bytes(zip);

  // A file dated before 1980, which a ZIP time stamp cannot hold.
  const fs::path old_scan = data.path() / "attachments" / "bill-1" / "old.pdf";
  write_file_bytes(old_scan, "1975");
  const timespec times[2] = {{157766400, 0}, {157766400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old_scan.c_str(), times, 0), 0);

  const auto r = export_backup(zip.string(), "pw");
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->rfind("Failed to create backup: ", 0), 0u) << *r.error;
  EXPECT_NE(r.error->find("1980"), std::string::npos) << *r.error;
  EXPECT_FALSE(r.saved_path);
  EXPECT_EQ(read_file_bytes(zip), good);
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"});
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Once the file is fixed, a new export replaces the earlier archive.
  fs::remove(old_scan);
  write_file_bytes(data.path() / "attachments" / "bill-1" / "new.pdf", "new");
  const auto again = export_backup(zip.string(), "pw");
  ASSERT_TRUE(again.ok) << again.error.value_or("");
  EXPECT_EQ(again.file_count, 2);
  EXPECT_EQ(listing_names(zip), (std::vector<std::string>{"database/tarnlow.db", "attachments/bill-1/new.pdf"}));
}

// The archive, or the copy of the database taken for it, stopped by the limit on the size of
// files: the message names the limit, the earlier backup stays and nothing partial is left.
TEST_F(BackupTest, AnExportStoppedByTheFileSizeLimitNamesItAndLeavesNoPartialFile) {
  app::database::set_config("shop_name", "X");
  // Random bytes, so the archive cannot be smaller than the attachment.
  std::string noise(300 << 10, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  write_file_bytes(data.path() / "attachments" / "bill-1" / "scan.pdf", noise);
  const fs::path zip = out.path() / "backup.zip";
  ASSERT_TRUE(export_backup(zip.string(), "pw").ok);
  const std::string good = read_file_bytes(zip);
  // The copy holds what the log holds too, larger than the second case's limit.
  const fs::path db = app::config::get_db_path();
  ASSERT_GT(std::stoll(sqlite_scalar(db, "PRAGMA page_count")) * std::stoll(sqlite_scalar(db, "PRAGMA page_size")),
            16 << 10);

  struct Case {
    const char* what;
    BackupScope scope;
    rlim_t limit;
  };
  const Case cases[] = {
      {"archive", BackupScope{false, true, false}, 64 << 10},
      {"database copy", BackupScope{true, false, false}, 16 << 10},
  };
  for (const Case& c : cases) {
    app::backup::BackupResult r;
    {
      const testing_support::ScopedFileSizeLimit limit(c.limit);
      r = export_backup(zip.string(), "pw", c.scope);
    }
    EXPECT_FALSE(r.ok) << c.what;
    ASSERT_TRUE(r.error) << c.what;
    EXPECT_EQ(r.error->rfind("Failed to create backup: ", 0), 0u) << *r.error;
    EXPECT_NE(r.error->find(": a limit on the size of files (" + std::to_string(c.limit >> 10) +
                            " KB, ulimit -f) stopped the write"),
              std::string::npos)
        << *r.error;
    EXPECT_EQ(read_file_bytes(zip), good) << c.what;
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"}) << c.what;
    EXPECT_FALSE(fs::exists(data.path() / "backup-work")) << c.what;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << c.what;
  }
}

TEST_F(BackupTest, OutputPathsThatWouldDestroyOrFeedTheBackupAreRefused) {
  app::database::set_config("shop_name", "X");
  write_file_bytes(data.path() / "attachments" / "bill-1" / "scan.pdf", "scan");
  write_file_bytes(data.path() / "branding" / "logo.png", "logo");
  const std::string db_before = read_file_bytes(data.path() / "tarnlow.db");
  struct Case {
    fs::path output;
    BackupScope scope;
  };
  const Case cases[] = {
      {data.path() / "tarnlow.db", {}},
      {data.path() / "tarnlow.db-wal", {}},
      {data.path() / "tarnlow.db-shm", {false, true, true}},
      {data.path() / "attachments" / "backup.zip", {}},
      {data.path() / "branding" / "sub" / ".." / "backup.zip", {false, false, true}},
      {out.path(), {}},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    const auto r = export_backup(c.output.string(), "pw", c.scope);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.value_or("").rfind("Failed to create backup: ", 0), 0u) << r.error.value_or("");
  }
  EXPECT_EQ(read_file_bytes(data.path() / "tarnlow.db"), db_before);
  EXPECT_EQ(folder_names(data.path() / "attachments"), std::vector<std::string>{"bill-1"});
  EXPECT_EQ(folder_names(data.path() / "branding"), std::vector<std::string>{"logo.png"});
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_TRUE(fs::is_empty(out.path()));

  // A folder left out of the backup may hold it.
  const fs::path in_branding = data.path() / "branding" / "backup.zip";
  const auto r = export_backup(in_branding.string(), "pw", {true, true, false});
  EXPECT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(r.file_count, 2);
}

// A destination that is not a regular file is refused by name and stays what it was; nothing
// is written beside it or in the data folder. The pipe used to become a 4 GB regular file.
TEST_F(BackupTest, ADestinationThatIsNotARegularFileIsRefusedAndStays) {
  app::database::set_config("shop_name", "X");
  const testing_support::UnwrittenFifo fifo(out.path() / "backup.zip");
  fs::create_symlink(fifo.path(), out.path() / "link.zip");
  struct Case {
    fs::path output;
    const char* kind;
  } cases[] = {{fifo.path(), "a named pipe"}, {out.path() / "link.zip", "a named pipe"}};
  for (const Case& c : cases) {
    const auto r = export_backup(c.output.string(), "pw");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Failed to create backup: " + c.output.string() + " is " + c.kind + ", not a regular file.");
  }
  EXPECT_EQ(fs::symlink_status(fifo.path()).type(), fs::file_type::fifo);
  EXPECT_EQ(folder_names(out.path()), (std::vector<std::string>{"backup.zip", "link.zip"}));
  EXPECT_FALSE(fs::exists(data.path() / "backup-work"));
}

// The names of the entries created in a folder while it lives (inotify).
class CreatedInFolder {
 public:
  explicit CreatedInFolder(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0) {
      throw std::system_error(errno, std::generic_category(), "inotify on " + dir.string());
    }
  }
  ~CreatedInFolder() { ::close(fd_); }
  CreatedInFolder(const CreatedInFolder&) = delete;
  CreatedInFolder& operator=(const CreatedInFolder&) = delete;

  std::vector<std::string> names() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names_.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names_;
  }

 private:
  int fd_;
  std::vector<std::string> names_;
};

// The destination is looked at before anything is read or written: a pipe is refused before
// the archive is begun. Found only at the rename, the whole archive (here 16 MB of attachments)
// was first copied, compressed and written beside it, then thrown away.
TEST_F(BackupTest, ADestinationThatIsNotARegularFileIsRefusedBeforeTheArchiveIsBegun) {
  app::database::set_config("shop_name", "X");
  write_file_bytes(data.path() / "attachments" / "bill-1" / "scan.pdf", std::string(16u << 20, 's'));
  const testing_support::UnwrittenFifo fifo(out.path() / "backup.zip");
  CreatedInFolder beside(out.path());
  int progress_reports = 0;
  app::backup::ExportOptions options;
  options.on_progress = [&](int, int) { ++progress_reports; };
  const auto r = export_backup(fifo.path().string(), "pw", {}, options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to create backup: " + fifo.path().string() + " is a named pipe, not a regular file.");
  EXPECT_EQ(progress_reports, 0);
  EXPECT_EQ(beside.names(), std::vector<std::string>{});
  EXPECT_EQ(fs::symlink_status(fifo.path()).type(), fs::file_type::fifo);
}

// As root the rename would replace even a device node such as /dev/full. The test uses a node
// of its own for /dev/full's device (a failing build must not replace the machine's).
TEST_F(BackupTest, ADeviceAsRootIsRefusedAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  const fs::path full = out.path() / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) GTEST_SKIP() << "no device nodes here";
  app::database::set_config("shop_name", "X");
  const auto r = export_backup(full.string(), "pw");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to create backup: " + full.string() + " is a device, not a regular file.");
  EXPECT_EQ(fs::symlink_status(full).type(), fs::file_type::character);
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"full"});
}

// A pipe put in the destination's place while the archive is written is found just before the
// rename (a look at the start alone would not see it): it stays a pipe.
TEST_F(BackupTest, APipeThatAppearsWhileTheArchiveIsWrittenIsNotReplaced) {
  app::database::set_config("shop_name", "X");
  static fs::path destination;
  destination = out.path() / "backup.zip";
  write_file_bytes(destination, "an older backup");
  app::file_io::set_checkpoint_hook([](std::string_view where) {
    if (where != "archive publishing" || destination.empty()) return;
    fs::remove(destination);
    ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0);
    destination.clear();
  });
  const auto r = export_backup((out.path() / "backup.zip").string(), "pw");
  app::file_io::set_checkpoint_hook(nullptr);
  EXPECT_TRUE(destination.empty()) << "the export never reached its rename";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to create backup: " + (out.path() / "backup.zip").string() +
                         " is a named pipe, not a regular file.");
  EXPECT_EQ(fs::symlink_status(out.path() / "backup.zip").type(), fs::file_type::fifo);
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"});
  EXPECT_FALSE(fs::exists(data.path() / "backup-work"));
}

// The files of the export's folders, by name (the work folder's own listed as
// "backup-work/export-*/<name>").
std::vector<std::string> work_files(const fs::path& data_dir) {
  std::vector<std::string> names;
  const fs::path root = data_dir / "backup-work";
  if (!fs::exists(root)) return names;
  for (const auto& dir : fs::directory_iterator(root)) {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      if (name.rfind("tarnlow-copy-", 0) == 0 && name.size() > 3 && name.ends_with(".db")) name = "tarnlow-copy-*.db";
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_partial_name(const std::string& name) {
  return name.size() == 30 && name.rfind(".tarnlow-backup-", 0) == 0 && name.ends_with(".partial");
}

// While an export runs, its database copy is in the data folder, never in the system's
// temporary folder. Dropping its files (what a closing window does, whatever the export is
// doing) removes the copy and the partial archive at once, and the export then fails without
// touching the earlier backup.
TEST_F(BackupTest, DroppingARunningExportRemovesItsCopyAndPartialArchiveAtOnce) {
  app::database::set_config("shop_name", "Karim C & F");
  write_file_bytes(data.path() / "attachments" / "bill-1" / "scan.pdf", std::string(300000, 's'));
  const fs::path zip = out.path() / "backup.zip";
  write_file_bytes(zip, "an older backup");

  std::mutex mutex;
  std::condition_variable cv;
  bool reached = false;
  bool go_on = false;
  std::vector<std::string> beside_during;
  std::vector<std::string> work_during;
  bool tmp_empty_during = false;
  app::backup::BackupResult result;
  std::thread exporter([&] {
    result = export_backup(zip.string(), "pw", {}, {.on_progress = [&](int done, int) {
      if (done != 0) return;
      std::unique_lock lock(mutex);
      beside_during = folder_names(out.path());
      work_during = work_files(data.path());
      tmp_empty_during = fs::is_empty(tmp.path());
      reached = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go_on; });
    }});
  });
  const auto release = [&] {
    {
      const std::lock_guard lock(mutex);
      go_on = true;
    }
    cv.notify_all();
    if (exporter.joinable()) exporter.join();
  };
  struct ReleaseAtExit {  // a failed check never leaves the exporter waiting
    std::function<void()> release;
    ~ReleaseAtExit() { release(); }
  } release_at_exit{release};
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached; }));
  }
  ASSERT_EQ(beside_during.size(), 2u);
  EXPECT_TRUE(is_partial_name(beside_during[0])) << beside_during[0];
  EXPECT_EQ(work_during, (std::vector<std::string>{"lock", "partial-archive", "tarnlow-copy-*.db"}));
  EXPECT_TRUE(tmp_empty_during);

  app::backup::discard_running_exports();  // the export is still inside its progress report
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"});
  EXPECT_TRUE(work_files(data.path()).empty());
  release();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Failed to create backup: the export was cancelled");
  EXPECT_EQ(read_file_bytes(zip), "an older backup");
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"});
  EXPECT_FALSE(fs::exists(data.path() / "backup-work"));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A dropped export fails as cancelled whatever its removed files made fail meanwhile: here it
// is dropped as its archive begins, and the encoder then finds its database copy gone.
TEST_F(BackupTest, ADroppedExportSaysItWasCancelledWhateverFailedAfter) {
  app::database::set_config("shop_name", "Karim C & F");
  const fs::path zip = out.path() / "backup.zip";
  write_file_bytes(zip, "an older backup");
  app::file_io::set_checkpoint_hook([](std::string_view where) {
    if (where == "archive begun") app::backup::discard_running_exports();
  });
  const auto result = export_backup(zip.string(), "pw");
  app::file_io::set_checkpoint_hook(nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Failed to create backup: the export was cancelled");
  EXPECT_EQ(read_file_bytes(zip), "an older backup");
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.zip"});
  EXPECT_FALSE(fs::exists(data.path() / "backup-work"));
}

// A run killed part-way leaves its copy and partial archive; the next start removes them, but
// neither a running export's files nor a user's file, even one named like ours or one that a
// record names.
TEST_F(BackupTest, WhatAKilledExportLeftIsRemovedLaterAndNothingElse) {
  app::database::set_config("shop_name", "Karim C & F");
  write_file_bytes(data.path() / "attachments" / "bill-1" / "scan.pdf", "scan");
  const fs::path zip = out.path() / "backup.zip";
  write_file_bytes(zip, "an older backup");
  const fs::path decoy = out.path() / ".tarnlow-backup-abc123.partial";  // the user's, not ours
  write_file_bytes(decoy, "keep");
  const fs::path precious = out.path() / "precious.zip";
  write_file_bytes(precious, "keep");
  // A dead export's record that names a file of another kind.
  write_file_bytes(data.path() / "backup-work" / "export-old000" / "partial-archive", precious.string());

  const fs::path started = out.path() / "started";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    export_backup(zip.string(), "pw", {}, {.on_progress = [&](int, int) {
      write_file_bytes(started, "");
      for (;;) pause();
    }});
    _exit(3);
  }
  struct KillAtExit {  // a failed check never leaves the child behind
    pid_t pid;
    ~KillAtExit() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } kill_at_exit{child};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto partials = [&] {
    std::vector<std::string> names;
    for (const std::string& name : folder_names(out.path())) {
      if (is_partial_name(name) && fs::path(name) != decoy.filename()) names.push_back(name);
    }
    return names;
  };
  ASSERT_EQ(partials().size(), 1u);
  app::backup::remove_export_leftovers();  // the export still runs: its lock is held
  EXPECT_EQ(partials().size(), 1u);
  EXPECT_EQ(work_files(data.path()), (std::vector<std::string>{"lock", "partial-archive", "tarnlow-copy-*.db"}));

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  kill_at_exit.pid = -1;
  EXPECT_EQ(partials().size(), 1u);  // what kill -9 leaves
  app::backup::remove_export_leftovers();
  EXPECT_TRUE(partials().empty());
  EXPECT_FALSE(fs::exists(data.path() / "backup-work"));
  EXPECT_EQ(read_file_bytes(zip), "an older backup");
  EXPECT_EQ(read_file_bytes(decoy), "keep");
  EXPECT_EQ(read_file_bytes(precious), "keep");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The partial archive's name does not grow with the output's: a name of 250 bytes (255 is the
// limit) is written as asked.
TEST_F(BackupTest, AnOutputNameNearTheFileNameLimitIsWritten) {
  app::database::set_config("shop_name", "X");
  const fs::path zip = out.path() / (std::string(246, 'b') + ".zip");
  const auto r = export_backup(zip.string(), "pw");
  ASSERT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(listing_names(zip), std::vector<std::string>{"database/tarnlow.db"});
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{zip.filename().string()});
}

}  // namespace
