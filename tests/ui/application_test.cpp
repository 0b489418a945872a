// The program's run from start to exit, each case in a child process. A child that starts Tk
// first starts an Xvfb display of its own (use_private_display), as every GUI test does: it
// never shares the input focus with a test beside it, and it runs where DISPLAY is unset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/db/database.h"
#include "app/printing/constants.h"
#include "app/printing/page_buffers.h"
#include "app/ui/application.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/widget.h"
#include "support/private_display.h"
#include "support/temp_dir.h"
#include "support/x_windows.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Box {
  std::string icon, title, message;
};
// The message boxes shown since record_boxes() (death-test children only).
std::vector<Box>& boxes() {
  static std::vector<Box> shown;
  return shown;
}
// The services of a window whose first page cannot be built: the statistics store fails with
// `message`.
std::function<app::ui::AppServices()> services_failing_with(std::string message) {
  return [message] {
    window_testing::FakeBackend fake;
    auto services = fake.services();
    services.totals = [message]() -> app::ui::DashboardTotals { throw std::runtime_error(message); };
    services.on_reload = nullptr;
    return services;
  };
}
// Stands in for Tk's message box once Tk has started: records each box and answers "ok".
void record_boxes() {
  static app::ui::tk::Command recorder;
  recorder = app::ui::tk::Command::named("::tk_messageBox", [](const std::vector<app::ui::tk::Obj>& args) {
    Box box;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
      const std::string option = args[i].str();
      if (option == "-icon") box.icon = args[i + 1].str();
      if (option == "-title") box.title = args[i + 1].str();
      if (option == "-message") box.message = args[i + 1].str();
    }
    boxes().push_back(box);
    return app::ui::tk::Obj("ok");
  });
}

// Closes the main window once no worker runs. A worker still running at the close ends the run
// at once with status 0 (std::_Exit), before the caller's checks; on a loaded machine the
// start-up sweep's worker can outlast the first 100 ms. It needs nothing from this thread, so
// waiting for it here is safe, and the close stays in the same pass of the loop.
void close_once_workers_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app::ui::workers_running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  app::ui::tk::call("destroy", ".");
}

// Starts the program on the data folder the environment names, closing its window 100 ms after
// it comes up; the exit status. Boxes are recorded. With `loop_late`, the event loop first
// runs that late, as on a loaded machine.
int start_program(std::chrono::milliseconds loop_late = {}) {
  testing_support::use_private_display();
  window_testing::FakeBackend fake;
  static app::ui::tk::Command close;
  return app::ui::run_application(
      nullptr, [&] { return fake.services(); },
      [loop_late](app::ui::AppWindow&) {
        close = app::ui::tk::Command([](const std::vector<app::ui::tk::Obj>&) { close_once_workers_end(); });
        app::ui::tk::call("after", 100, close.name());
        std::this_thread::sleep_for(loop_late);
      },
      record_boxes);
}

// Every entry under `dir` with its kind, mode, size and modification time, one per line.
std::string listing(const fs::path& dir) {
  std::string out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const auto status = entry.symlink_status();
    out += entry.path().string() + " " + std::to_string(static_cast<int>(status.type())) + " " +
           std::to_string(static_cast<int>(status.permissions())) + " " +
           (entry.is_regular_file() ? std::to_string(entry.file_size()) : "-") + " " +
           std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count()) + "\n";
  }
  return out;
}

// The permission bits of `path` (sticky bit included), or -1 when it does not exist.
int mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A database of ours in the data folder the environment names, closed again; with
// `keep_side_files` its -wal and -shm stay, as after a run that was killed.
void make_our_database(bool keep_side_files = false) {
  if (keep_side_files) {
    int persist = 1;
    sqlite3_file_control(app::database::get_connection().handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  app::database::set_config("shop_name", "Rahman C & F");
  app::database::close_connection();
}

// Sets or clears the attribute `flag` (FS_IMMUTABLE_FL, FS_APPEND_FL: chattr +i, +a) of
// `path`; false when the file system or the user cannot.
bool set_attribute(const fs::path& path, int flag, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | flag) : (flags & ~flag);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

// The folders an older version left wider than this one makes them.
void older(const fs::path& data) {
  for (const char* folder : {"attachments", "documents"}) {
    if (::mkdir((data / folder).c_str(), 0755) != 0 || ::chmod((data / folder).c_str(), 0755) != 0) std::exit(44);
  }
}

// Whether this user may set attributes such as chattr +i on files of the temporary folder.
bool attributes_settable() {
  testing_support::TempDir dir;
  const fs::path probe = dir.path() / "probe";
  testing_support::write_file_bytes(probe, "");
  const bool settable = set_attribute(probe, FS_APPEND_FL, true);
  set_attribute(probe, FS_APPEND_FL, false);
  return settable;
}

TEST(ApplicationDeathTest, ClosingWhileAWorkerUsesTheDatabaseEndsPromptlyAndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        testing_support::use_private_display();
        const int status = app::ui::run_application(
            nullptr,
            [&] {
              auto services = fake.services();
              services.start_worker = app::ui::start_detached_worker;
              services.sync_now = [](const app::ui::ProgressFn&) {
                // Busy on the shared connection until the process ends.
                for (;;) app::database::get_config("shop_name");
                return app::ui::SyncOutcome{};
              };
              return services;
            },
            [](app::ui::AppWindow& window) {
              window._sync_now();
              app::ui::tk::call("after", 200, "destroy .");
            });
        std::exit(status == 0 ? 42 : 43);  // only reached when the run returned normally
      },
      testing::ExitedWithCode(0), "");
}

TEST(ApplicationDeathTest, StartUpRemovesPartialCopiesAKilledRunLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        const std::filesystem::path folder = data.path() / "attachments" / "bill-1";
        std::filesystem::create_directories(folder);
        testing_support::write_file_bytes(folder / ".partial-AbC123", "half a copy");
        testing_support::write_file_bytes(folder / "slip.pdf", "an attachment");
        std::filesystem::last_write_time(folder / ".partial-AbC123",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
        const std::filesystem::path logo_copy = data.path() / "branding" / ".logo.png.AbC123";
        testing_support::write_file_bytes(logo_copy, "half a logo");
        std::filesystem::last_write_time(logo_copy,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
        window_testing::FakeBackend fake;
        testing_support::use_private_display();
        const int status = app::ui::run_application(nullptr, [&] { return fake.services(); },
                                                    [](app::ui::AppWindow&) {
                                                      app::ui::tk::call("after", 300, "destroy .");
                                                    });
        const bool cleaned = !std::filesystem::exists(folder / ".partial-AbC123") &&
                             !std::filesystem::exists(logo_copy) && std::filesystem::exists(folder / "slip.pdf");
        std::exit(status == 0 && cleaned ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

TEST(ApplicationDeathTest, ClosingWhenIdleReturnsZeroAndStartUpFailureReturnsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        testing_support::use_private_display();
        const int status = app::ui::run_application(nullptr, [&] { return fake.services(); },
                                                    [](app::ui::AppWindow&) {
                                                      app::ui::tk::call("after", 100, "destroy .");
                                                    });
        std::exit(status);
      },
      // Closing tears down quietly: no widget is touched once Tk is gone.
      testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("destroyed")));
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        // A page that cannot be built: the statistics store fails.
        testing_support::use_private_display();
        const int status = app::ui::run_application(nullptr, services_failing_with("no such table: customers"),
                                                    nullptr, record_boxes);
        const bool shown = boxes().size() == 1 && boxes()[0].title == "Halvory Tarnlow cannot start" &&
                           boxes()[0].message == "no such table: customers";
        std::exit(status == 1 && shown ? 42 : 43);
      },
      testing::ExitedWithCode(42), "tarnlow: start-up: no such table: customers");
}

// The line on stderr is one line whatever breaks the message holds: each line break (a CR LF
// pair once) a blank, no other control character.
TEST(ApplicationDeathTest, TheStartUpLineOnStderrIsOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        testing_support::use_private_display();
        const int status = app::ui::run_application(
            nullptr, services_failing_with("disk I/O error\u2028on /data\vtry again\r\nlater\u0085\x1b[2Jnow"), nullptr,
            record_boxes);
        std::exit(status == 1 ? 42 : 43);
      },
      testing::ExitedWithCode(42),
      testing::HasSubstr("tarnlow: start-up: disk I/O error on /data try again later [2Jnow\n"));
}

// Half a second after start-up a worker readies the first print; here its page buffer is
// looked for once every worker has ended (the window closes then).
TEST(ApplicationDeathTest, TheFirstPrintIsReadiedAfterStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        static app::ui::tk::Command close_when_done;
        static bool page_ready = false;
        testing_support::use_private_display();
        const int status = app::ui::run_application(
            nullptr, [&] { return fake.services(); }, [](app::ui::AppWindow&) {
              close_when_done = app::ui::tk::Command([](const std::vector<app::ui::tk::Obj>&) {
                if (app::ui::workers_running() > 0) {
                  app::ui::tk::call("after", 50, close_when_done.name());
                  return;
                }
                page_ready =
                    app::printing::take_page_buffer().width() == app::printing::PAGE_WIDTH_PX;
                app::ui::tk::call("destroy", ".");
              });
              app::ui::tk::call("after", 600, close_when_done.name());
            });
        std::exit(status == 0 && page_ready ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

// A second start on a folder another program holds (a lock on its tarnlow.lock) says so in a
// box and leaves the folder exactly as it was: no sweep of a killed run's partial copy, no
// database, no tightened mode, not one file written.
TEST(ApplicationDeathTest, ASecondStartOnTheSameFolderSaysSoAndTouchesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        const fs::path partial = data.path() / "attachments" / "bill-1" / ".partial-AbC123";
        testing_support::write_file_bytes(partial, "half a copy");
        fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::hours(2));
        testing_support::write_file_bytes(data.path() / "tarnlow.lock", "");
        fs::permissions(data.path(), fs::perms::all);
        // The first program: its own open file description, locked.
        const int first = ::open((data.path() / "tarnlow.lock").c_str(), O_RDWR | O_CLOEXEC);
        if (first < 0 || ::flock(first, LOCK_EX | LOCK_NB) != 0) std::exit(44);
        const std::string before = listing(data.path());
        const int status = start_program();
        const bool said = boxes().size() == 1 && boxes()[0].title == "Already running" &&
                          boxes()[0].message.find("already running with this data folder:\n" +
                                                  data.path().string()) != std::string::npos;
        const bool untouched = listing(data.path()) == before &&
                               (fs::status(data.path()).permissions() & fs::perms::all) == fs::perms::all;
        std::fprintf(stderr, "status %d, said %d, untouched %d\n", status, said, untouched);
        std::exit(status != 0 && said && untouched ? 42 : 43);
      },
      testing::ExitedWithCode(42), "tarnlow: start-up: Halvory Tarnlow is already running");
}

// Each folder or database the program cannot use or that is not its own: a box that says
// what and where, the same line on stderr, a non-zero exit, and the folder left exactly as it
// was: no mode changed (not even the folders an older version left wider), no file made.
TEST(ApplicationDeathTest, AFailedStartShowsWhyAndWhereInABox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& data);  // in the child, HALVORY_DATA_DIR = data
    const char* says;
    int attribute = 0;                      // set on tarnlow.db (needs root), cleared at the end
  };
  const Case cases[] = {
      {"tarnlow.db is a text file",
       [](const fs::path& data) { testing_support::write_file_bytes(data / "tarnlow.db", "Customer list, typed\n"); },
       "tarnlow.db: file is not a database"},
      {"tarnlow.db is another program's database",
       [](const fs::path& data) {
         sqlite3* db = nullptr;
         sqlite3_open((data / "tarnlow.db").c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('x')", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "tarnlow.db: it is another program's database, not Halvory Tarnlow's"},
      {"the data folder is a file",
       [](const fs::path& data) {
         fs::remove_all(data);
         testing_support::write_file_bytes(data, "not a folder");
       },
       "cannot be used: it is not a folder."},
      {"the data folder belongs to another user",
       [](const fs::path& data) {
         if (::chown(data.c_str(), 54321, 54321) != 0) std::exit(45);
       },
       "belongs to another user, uid 54321."},
      // A copy from a backup medium: refused as it is, not made writable behind the user's back.
      {"tarnlow.db is read-only",
       [](const fs::path& data) {
         make_our_database();
         older(data);
         fs::permissions(data / "tarnlow.db", fs::perms::owner_read);
       },
       "tarnlow.db: the file is read-only (mode 0400)"},
      // Even root cannot write through these; the box names the attribute, not the mode.
      {"tarnlow.db is immutable",
       [](const fs::path& data) {
         make_our_database();
         older(data);
       },
       "tarnlow.db: the file is immutable (chattr +i)", FS_IMMUTABLE_FL},
      {"tarnlow.db is append-only",
       [](const fs::path& data) {
         make_our_database();
         older(data);
       },
       "tarnlow.db: the file is append-only (chattr +a)", FS_APPEND_FL},
      // What SQLite made beside a read-only copy before this was refused.
      {"tarnlow.db-shm is read-only",
       [](const fs::path& data) {
         make_our_database(true);
         fs::permissions(data / "tarnlow.db-shm", fs::perms::owner_read);
       },
       "tarnlow.db: its side file tarnlow.db-shm is read-only (mode 0400)"},
      {"the data folder is read-only",
       [](const fs::path& data) {
         make_our_database();
         testing_support::write_file_bytes(data / "tarnlow.lock", "");  // left by an earlier run
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "tarnlow.db: its folder is read-only (mode 0500)"},
      {"the data folder is read-only, with the folders of an older version",
       [](const fs::path& data) {
         make_our_database();
         older(data);
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "tarnlow.db: its folder is read-only (mode 0500)"},
  };
  const bool settable = attributes_settable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare == cases[3].prepare && ::geteuid() != 0) {
      std::fprintf(stderr, "skipped: giving a folder to another user needs root\n");
      continue;
    }
    if (c.attribute != 0 && !settable) {
      std::fprintf(stderr, "skipped: %s needs a user and a file system that can set it\n", c.name);
      continue;
    }
    EXPECT_EXIT(
        {
          testing_support::TempDataDir data;
          c.prepare(data.path());
          if (c.attribute != 0 && !set_attribute(data.path() / "tarnlow.db", c.attribute, true)) std::exit(45);
          const bool folder = fs::is_directory(data.path());
          const std::string before = folder ? listing(data.path()) : testing_support::read_all(data.path());
          const std::string db_before = testing_support::read_all(data.path() / "tarnlow.db");
          const int db_mode_before = mode_of(data.path() / "tarnlow.db");
          const auto side_files = [&] {
            return std::to_string(mode_of(data.path() / "tarnlow.db-wal")) + " " +
                   std::to_string(mode_of(data.path() / "tarnlow.db-shm"));
          };
          const std::string side_files_before = side_files();
          const int status = start_program();
          const bool said = boxes().size() == 1 && boxes()[0].icon == "error" &&
                            boxes()[0].title == "Halvory Tarnlow cannot start" &&
                            boxes()[0].message.find(data.path().string()) != std::string::npos &&
                            boxes()[0].message.find(c.says) != std::string::npos;
          const std::string after = folder ? listing(data.path()) : testing_support::read_all(data.path());
          const bool untouched = testing_support::read_all(data.path() / "tarnlow.db") == db_before &&
                                 // never made writable (it may be tightened)
                                 (mode_of(data.path() / "tarnlow.db") & 0222) == (db_mode_before & 0222) &&
                                 side_files() == side_files_before &&  // none made, none changed
                                 after == before;
          if (after != before) std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", before.c_str(), after.c_str());
          for (const Box& box : boxes()) std::fprintf(stderr, "box: %s: %s\n", box.title.c_str(), box.message.c_str());
          if (c.attribute != 0) set_attribute(data.path() / "tarnlow.db", c.attribute, false);
          std::exit(status != 0 && said && untouched ? 42 : 43);
        },
        testing::ExitedWithCode(42),
        testing::AllOf(testing::HasSubstr("tarnlow: start-up: "), testing::HasSubstr(c.says)));
  }
}

// A read-only folder and a full disk, on a small file system of the child's own (a tmpfs in a
// mount namespace of its own; that needs root). A database that can be read but not written
// is refused at start, not at the first save.
TEST(ApplicationDeathTest, AReadOnlyOrFullDataFolderShowsWhyAndWhereInABox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (::geteuid() != 0) GTEST_SKIP() << "a private tmpfs needs root";
  try {
    testing_support::run_command("unshare -m true");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no mount namespace here (unshare -m fails)";
  }
  constexpr long kNoFill = -1;
  const struct {
    const char* name;
    const char* options;  // of the tmpfs mounted on the data folder
    bool database;        // a database of ours is there already
    long room;            // bytes left free before the start, or kNoFill
    const char* says;
  } cases[] = {
      {"read-only", "ro,size=1m", false, kNoFill, "tarnlow.db: its folder is on a read-only file system"},
      {"full", "size=256k", false, 0, "database or disk is full"},
      // SQLite cannot make the -shm of the database it opens.
      {"full, with a database", "size=1m", true, 0, "tarnlow.db: database or disk is full"},
      // Room for the -shm, none for a page of the -wal: reading works, only writing fails.
      {"nearly full, with a database", "size=1m", true, 36 * 1024, "tarnlow.db: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          testing_support::TempDataDir data;
          if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              ::mount("tmpfs", data.path().c_str(), "tmpfs", 0, c.options) != 0) {
            std::exit(44);
          }
          if (c.database) make_our_database();
          if (c.room != kNoFill) {
            const std::string block(4096, 'x');
            if (c.room > 0) testing_support::write_file_bytes(data.path() / "room", std::string(c.room, 'r'));
            const int fd = ::open((data.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
            fs::remove(data.path() / "room");
          }
          const int status = start_program();
          const bool said = boxes().size() == 1 && boxes()[0].title == "Halvory Tarnlow cannot start" &&
                            boxes()[0].message.find(data.path().string()) != std::string::npos &&
                            boxes()[0].message.find(c.says) != std::string::npos;
          for (const Box& box : boxes()) std::fprintf(stderr, "box: %s\n", box.message.c_str());
          ::umount2(data.path().c_str(), MNT_DETACH);
          std::exit(status != 0 && said ? 42 : 43);
        },
        testing::ExitedWithCode(42), std::string("tarnlow: start-up: .*") + c.says);
  }
}

// What a run of the program itself ended with.
struct ProgramRun {
  int wait_status = 0;
  bool box_shown = false;  // the window titled as asked came up (and was then closed)
  std::string stderr_text;
};

// Runs the built program, as a process of its own, on the data folder `data`, with this
// user's files limited to `file_size_limit` bytes (ulimit -f) and SIGXFSZ at its default, as a
// shell leaves it; closes the window titled `box` when it comes up. A run that has not ended
// within a minute is killed.
ProgramRun run_program_with_file_size_limit(const fs::path& data, rlim_t file_size_limit, const std::string& box) {
  testing_support::use_private_display();
  const testing_support::TempDir scratch;
  const fs::path errors = scratch.path() / "stderr";
  const std::string program = (fs::canonical("/proc/self/exe").parent_path() / "halvory-tarnlow").string();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("HALVORY_DATA_DIR=", 0) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("HALVORY_DATA_DIR=" + data.string());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {  // async-signal-safe calls only until exec
    const rlimit limit{file_size_limit, file_size_limit};
    if (::dup2(error_fd, 2) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(error_fd);
  ProgramRun run;
  if (pid < 0) return run;
  const testing_support::XWindows windows;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::waitpid(pid, &run.wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.wait_status, 0);
      break;
    }
    if (const auto window = windows.titled(box)) {  // asked again until it goes
      run.box_shown = true;
      windows.ask_to_close(*window);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.stderr_text = testing_support::read_all(errors);
  return run;
}

// The names of the files and folders in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit (ulimit -f) stops the start with the box that says so, as a full disk
// does: the write past it fails rather than ending the program by signal, and the folder keeps
// what it held: no database file, lock file, journal or folder of the start's own. With a
// database a run killed after a large save left (its write-ahead log never checkpointed), the
// log cannot grow, so reading works and only writing fails: refused at start, not at the
// clerk's first save.
TEST(ApplicationRun, AStartPastTheFileSizeLimitSaysSoInABoxAndLeavesNoLockOrJournal) {
  const struct {
    const char* name;
    rlim_t limit;
    bool killed_run_log;  // a killed run's write-ahead log of 200 KB is there
    const char* says;     // on stderr after "tarnlow: start-up: Cannot open the database <db>: "
  } cases[] = {
      {"a fresh folder, ulimit -f 1", 1024, false,
       "a limit on the size of files (1 KB, ulimit -f) leaves it no room: a new database needs at least "},
      {"a killed run's log, 64 KiB (the -shm fits)", 64 * 1024, true,
       "a limit on the size of files (64 KB, ulimit -f) leaves it no room: the database ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDataDir data;
    if (c.killed_run_log) {
      const pid_t killed = ::fork();
      if (killed == 0) {
        app::database::get_connection().execute("PRAGMA wal_autocheckpoint = 0");
        app::database::set_config("letterhead note", std::string(200000, 'n'));
        std::_Exit(0);
      }
      int wstatus = 0;
      ASSERT_EQ(::waitpid(killed, &wstatus, 0), killed);
      ASSERT_GE(fs::file_size(data.path() / "tarnlow.db-wal"), 200000u);
    }
    // A fresh start in a folder that is not there yet, two levels down.
    const auto folder = c.killed_run_log ? data.path() : data.path() / "made" / "data";
    const auto db = folder / "tarnlow.db";
    const auto names_before = names_in(data.path());

    const ProgramRun run = run_program_with_file_size_limit(folder, c.limit, "Halvory Tarnlow cannot start");
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 1)
        << "wait status " << run.wait_status << (WIFSIGNALED(run.wait_status) ? ", by signal " : ", exit ")
        << (WIFSIGNALED(run.wait_status) ? WTERMSIG(run.wait_status) : WEXITSTATUS(run.wait_status));
    EXPECT_TRUE(run.box_shown);
    EXPECT_THAT(run.stderr_text,
                testing::HasSubstr("tarnlow: start-up: Cannot open the database " + db.string() + ": "));
    EXPECT_THAT(run.stderr_text, testing::HasSubstr(c.says));
    // The hard limit is the soft one here: `ulimit -f` cannot raise it. (The line on stderr has
    // the box's empty line as two spaces.)
    EXPECT_THAT(run.stderr_text, testing::HasSubstr(" KB.  The hard limit (" + std::to_string(c.limit / 1024) +
                                                    " KB, ulimit -H -f) is below that: only a new login, or the "
                                                    "administrator, can raise it."));
    if (c.killed_run_log) {  // the log may be partly copied into the database, but nothing is lost
      EXPECT_EQ(names_in(data.path()), names_before);
      EXPECT_EQ(testing_support::run_command("sqlite3 " + testing_support::shell_quote(db.string()) +
                                             " \"SELECT length(value) FROM app_config WHERE key = 'letterhead note'\""),
                "200000\n");
    } else {  // not even an empty database file, nor the folders for it
      EXPECT_THAT(names_in(data.path()), testing::IsEmpty());
    }
  }
}

// The names of the files in `dir` that were opened since `watch` (an inotify descriptor
// watching `dir` for IN_OPEN) began, each once.
std::vector<std::string> opened_in(int watch) {
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::find(names.begin(), names.end(), event->name) == names.end()) {
        names.emplace_back(event->name);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A second start (a double-click) while the window is open, under a limit on the size of
// files far below what the running window's database and its live log need: it says only that
// Halvory Tarnlow is already running, and opens nothing in the folder but the lock file: it
// reads none of the running window's files, and changes nothing.
TEST(ApplicationRun, ASecondStartUnderAFileSizeLimitHearsOnlyThatTheWindowIsOpen) {
  testing_support::TempDataDir data;
  // The running window: its lock held, its database open with a log of 600 KB not yet copied in.
  app::database::get_connection().execute("PRAGMA wal_autocheckpoint = 0");
  app::database::set_config("letterhead note", std::string(600000, 'n'));
  const int first = ::open((data.path() / "tarnlow.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
  ASSERT_GE(fs::file_size(data.path() / "tarnlow.db-wal"), 600000u);
  const auto names_before = names_in(data.path());
  const std::string wal_before = testing_support::read_all(data.path() / "tarnlow.db-wal");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, data.path().c_str(), IN_OPEN), 0);

  const ProgramRun run = run_program_with_file_size_limit(data.path(), 300 * 1024, "Already running");
  EXPECT_TRUE(run.box_shown);
  EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 1) << "wait status " << run.wait_status;
  EXPECT_THAT(run.stderr_text,
              testing::HasSubstr("tarnlow: start-up: Halvory Tarnlow is already running with this data folder"));
  EXPECT_THAT(run.stderr_text, testing::HasSubstr(data.path().string()));
  EXPECT_THAT(run.stderr_text, testing::HasSubstr("Use the window that is open."));
  EXPECT_THAT(run.stderr_text, testing::Not(testing::HasSubstr("limit")));
  EXPECT_EQ(opened_in(watch), std::vector<std::string>{"tarnlow.lock"});
  EXPECT_EQ(names_in(data.path()), names_before);
  EXPECT_EQ(testing_support::read_all(data.path() / "tarnlow.db-wal"), wal_before);
  ::close(watch);
  ::close(first);
}

// A window closed before the event loop first runs (a loaded machine runs it late, and then
// the closing and the warm-up's timer fire in the same pass) starts no warm-up after it: the
// run returns instead of ending the process under a worker.
TEST(ApplicationDeathTest, AWindowClosedBeforeTheLoopRunsStartsNoWarmUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        const int status = start_program(std::chrono::milliseconds(700));  // both timers are due
        std::exit(status == 0 && app::ui::workers_running() == 0 ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

// Every file a start writes in the data folder is 0600 and every folder 0700, whatever the
// umask; what an older version left wider (the database and its side files, our folders) is
// made so too; a data folder that others may write loses only their write permission.
TEST(ApplicationDeathTest, AStartLeavesOnlyPrivateFilesAndStopsOthersWritingInTheFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int folder, expected;
  } cases[] = {{0775, 0755}, {01777, 01755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EXIT(
        {
          testing_support::TempDataDir data;
          ::umask(0);
          make_our_database(true);
          testing_support::write_file_bytes(data.path() / "tarnlow.db-journal", "");
          for (const char* file : {"tarnlow.db", "tarnlow.db-wal", "tarnlow.db-shm", "tarnlow.db-journal"}) {
            if (::chmod((data.path() / file).c_str(), 0644) != 0) std::exit(44);
          }
          for (const char* folder : {"attachments", "branding", "custom_layout", "documents"}) {
            if (::mkdir((data.path() / folder).c_str(), 0755) != 0) std::exit(44);
          }
          ::chmod(data.path().c_str(), static_cast<mode_t>(c.folder));
          const int status = start_program();
          bool private_only = mode_of(data.path()) == c.expected;
          if (!private_only) std::fprintf(stderr, "data folder: mode %o\n", mode_of(data.path()));
          int files = 0;
          for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
            const int want = entry.is_directory() ? 0700 : 0600;
            if (entry.is_regular_file()) ++files;
            if (mode_of(entry.path()) != want) {
              std::fprintf(stderr, "%s: mode %o\n", entry.path().c_str(), mode_of(entry.path()));
              private_only = false;
            }
          }
          // The database, its -wal and -shm, the lock at least.
          std::exit(status == 0 && private_only && files >= 4 ? 42 : 43);
        },
        testing::ExitedWithCode(42), "");
  }
}

// A worker counts as running until its thread has ended, thread-local objects included (its
// reading connection of the database among them), so the end of the run never races them.
struct WorkerEndProbe {
  static inline std::atomic<int> running_at_end{-1};
  ~WorkerEndProbe() { running_at_end = app::ui::workers_running(); }
};

TEST(ApplicationDeathTest, AWorkerCountsAsRunningUntilItsReadingConnectionHasClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        app::database::get_connection();
        app::ui::start_detached_worker([] {
          thread_local WorkerEndProbe probe;  // made before the reading connection: goes after it
          (void)probe;
          app::database::get_config("shop_name");
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (app::ui::workers_running() > 0 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "running when the probe went: %d\n", WorkerEndProbe::running_at_end.load());
        std::exit(app::ui::workers_running() == 0 && WorkerEndProbe::running_at_end == 1 ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

TEST(ApplicationDeathTest, AWidgetOutlivingTheMainWindowKeepsItsPromises) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::use_private_display();
        app::ui::tk::Session session;
        const auto frame = app::ui::tk::Widget::create("ttk::frame", app::ui::tk::root());
        app::ui::tk::call("destroy", ".");
        const bool exists = frame.exists();
        frame.destroy();  // a no-op, not an error
        std::exit(exists ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Under `ulimit -f 100` a database larger than the limit (274 KB), which SQLite would open and
// the clerk's sixth save then fail on, is refused at start with the box and the line on
// stderr naming the limit; no -wal or -shm is made beside it. A database with room under a
// limit starts as usual.
TEST(ApplicationRun, UnderAFileSizeLimitOnlyADatabaseWithRoomStarts) {
  const struct {
    const char* name;
    std::size_t note_bytes;  // stored in the database beforehand
    rlim_t limit;
    bool starts;
  } cases[] = {
      {"274 KB under ulimit -f 100", 170 * 1024, 100 * 1024, false},
      {"a small one under ulimit -f 1000", 1, 1000 * 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDataDir data;
    app::database::set_config("letterhead note", std::string(c.note_bytes, 'n'));
    app::database::close_connection();
    const auto db = data.path() / "tarnlow.db";
    const auto names_before = names_in(data.path());
    const std::string db_before = testing_support::read_all(db);

    const ProgramRun run =
        run_program_with_file_size_limit(data.path(), c.limit, c.starts ? "Halvory Tarnlow" : "Halvory Tarnlow cannot start");
    EXPECT_TRUE(run.box_shown);
    if (c.starts) {
      EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) << run.stderr_text;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 1) << "wait status " << run.wait_status;
    EXPECT_THAT(run.stderr_text,
                testing::HasSubstr("tarnlow: start-up: Cannot open the database " + db.string() +
                                   ": a limit on the size of files (100 KB, ulimit -f) leaves it no room: the database (" +
                                   std::to_string(db_before.size() / 1024) + " KB) needs at least " +
                                   std::to_string(db_before.size() / 1024 + 512) + " KB."));
    EXPECT_EQ(names_in(data.path()), names_before);
    EXPECT_EQ(testing_support::read_all(db), db_before);
  }
}

}  // namespace
