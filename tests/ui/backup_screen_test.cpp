// The "Backup" tab driven through its real widgets; archives checked with 7zz.

#include "app/ui/backup_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "app/config.h"
#include "app/db/database.h"
#include "app/ui/app_window.h"
#include "app/ui/number_input.h"
#include "app/ui/styles.h"
#include "app/ui/tk/file_dialogs.h"
#include "support/file_size_limit.h"
#include "support/gui.h"
#include "support/zip_readers.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;
using app::ui::BackupScreen;
using testing_support::find_by_text;
using testing_support::GuiSession;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// Drives the backup tab through its password fields, tick boxes and export button, then checks the
// status line, the recorded dialogs and the archive on disk. A test types both passwords, queues
// the save dialog's answer and presses export, which goes on in the background. It must then wait
// for the export to end before reading the outcome, and any limit or environment change meant for
// the export has to last through that wait. Successful exports clear the passwords, while refusals
// and failures keep them.
class BackupScreenTest : public ::testing::Test {
 protected:
  BackupScreenTest() {
    app::ui::styles::apply_theme(tk::root());
    screen.frame().pack("-fill", "both", "-expand", 1);
    tk::call("wm", "geometry", ".", "900x640");
    testing_support::pump();
  }
  // Runs before the members are destroyed, so an export left behind by a failed assertion ends
  // while the screen still exists. One that does not end in time is reported as a failure.
  ~BackupScreenTest() override { EXPECT_TRUE(wait_for_export()); }

  // Finds the fields by widget class below the page's content. The order matters: type_passwords
  // takes the first as the password and the second as its confirmation.
  std::vector<tk::Widget> entries() const {
    std::vector<tk::Widget> out;
    for (const tk::Widget& w : testing_support::descendants(screen.content())) {
      if (testing_support::widget_class(w) == "TEntry") out.push_back(w);
    }
    return out;
  }

  void type_passwords(const std::string& password, const std::string& confirm) {
    const auto fields = entries();
    // A failed assertion leaves just this helper; the calling test goes on with whatever the
    // fields hold.
    ASSERT_EQ(fields.size(), 2u);
    testing_support::type_into(fields[0], password);
    testing_support::type_into(fields[1], confirm);
  }

  // Presses "Export Backup..." with the save dialog answering `path` ("" = cancel).
  void press_export(const std::string& path) {
    // Queued before the press, because the save dialog is asked while the button's command runs.
    gui.answer("tk_getSaveFile", path);
    testing_support::invoke(screen.export_button());
  }

  // Keeps the event loop running while it waits, and returns true at once when no export is
  // running, as after a refusal.
  bool wait_for_export(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    return testing_support::pump_until([&] { return !screen.export_running(); }, timeout);
  }

  std::string status() const { return screen.status_label().cget("-text").str(); }

  // Declared before the screen, which needs the session's root window when it is built and must be
  // destroyed before the session ends.
  GuiSession gui;
  BackupScreen screen{tk::root()};
  TempDir out;
};

TEST_F(BackupScreenTest, TicksAreGreyedUnderEverythingAndAFullBackupIgnoresThem) {
  ASSERT_EQ(screen.checkboxes().size(), 3u);
  for (const tk::Widget& tick : screen.checkboxes()) {
    // Under "Everything" the ticks start out set but greyed.
    EXPECT_EQ(tick.cget("-state").str(), "disabled");
    EXPECT_TRUE(tick("instate", "selected").to_bool());
  }
  testing_support::invoke(*find_by_text("Custom — choose what to include", screen.content()));
  for (const tk::Widget& tick : screen.checkboxes()) {
    EXPECT_EQ(tick.cget("-state").str(), "normal");
    testing_support::invoke(tick);  // unticks
    EXPECT_FALSE(tick("instate", "selected").to_bool());
  }
  testing_support::invoke(*find_by_text("Everything (full backup)", screen.content()));
  for (const tk::Widget& tick : screen.checkboxes()) {
    EXPECT_EQ(tick.cget("-state").str(), "disabled");
    // Going back to "Everything" greys the ticks without setting them again, so the export below
    // runs with all three cleared.
    EXPECT_FALSE(tick("instate", "selected").to_bool());
  }

  write_file_bytes(gui.data_dir() / "attachments" / "bill-1" / "slip.pdf", "slip");
  write_file_bytes(gui.data_dir() / "branding" / "logo.png", "logo");
  app::database::set_config("shop_name", "Karim C & F");
  type_passwords("pw", "pw");
  const fs::path zip = out.path() / "all.zip";
  press_export(zip.string());
  ASSERT_TRUE(wait_for_export());
  // The slip, the logo and the database make 3 files, although no tick is set.
  EXPECT_EQ(status(), "Backup saved: " + zip.string() + " (3 file(s)).");
}

TEST_F(BackupScreenTest, PasswordChecksComeFirstAndInOrder) {
  struct Case {
    std::string password, confirm, message;
  };
  // The second case breaks both rules and must name the empty password, which fixes the order of
  // the checks. The last two show that the comparison is exact: a trailing space or another letter
  // case is a mismatch.
  const Case cases[] = {
      {"", "", "Enter a password."},
      {"", "secret", "Enter a password."},
      {"secret", "secret ", "Passwords do not match."},
      {"secret", "Secret", "Passwords do not match."},
  };
  // An earlier outcome is put in the status line so that a refused press can be seen to leave it
  // alone.
  screen.status_label().configure("-text", "Backup saved: earlier.zip (1 file(s)).");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password + "|" + c.confirm);
    gui.clear_dialogs();
    type_passwords(c.password, c.confirm);
    testing_support::invoke(screen.export_button());
    ASSERT_EQ(gui.dialogs().size(), 1u);  // the error box, and no save dialog
    EXPECT_EQ(gui.dialogs()[0].command, "tk_messageBox");
    EXPECT_EQ(gui.dialogs()[0].option("title"), "Invalid input");
    EXPECT_EQ(gui.dialogs()[0].option("message"), c.message);
    EXPECT_EQ(gui.dialogs()[0].option("icon"), "error");
    EXPECT_EQ(status(), "Backup saved: earlier.zip (1 file(s)).");
  }

  // Spaces only are a password; the save dialog proposes today's name in the home folder.
  gui.clear_dialogs();
  type_passwords("   ", "   ");
  press_export("");
  ASSERT_EQ(gui.dialogs().size(), 1u);
  const auto& save = gui.dialogs()[0];
  EXPECT_EQ(save.command, "tk_getSaveFile");
  EXPECT_EQ(save.option("title"), "Save Backup As");
  EXPECT_EQ(save.option("initialfile"), "halvory-tarnlow-backup-" + app::ui::today_iso() + ".zip");
  EXPECT_EQ(save.option("defaultextension"), ".zip");
  EXPECT_EQ(save.option("initialdir"), tk::home_folder().string());
  EXPECT_NE(save.option("filetypes").find("Zip archive"), std::string::npos) << save.option("filetypes");
  // Cancelled: nothing changes.
  EXPECT_EQ(status(), "Backup saved: earlier.zip (1 file(s)).");
  // A cancelled save keeps the typed password, so the user can press again at once.
  EXPECT_EQ(screen.password_var().get(), "   ");
}

TEST_F(BackupScreenTest, RefusalsAndFailuresLandInTheStatusLineAndKeepThePasswords) {
  type_passwords("pw", "pw");
  testing_support::invoke(*find_by_text("Custom — choose what to include", screen.content()));
  // The ticks start out set, so pressing each one once leaves nothing chosen.
  for (const tk::Widget& tick : screen.checkboxes()) testing_support::invoke(tick);
  const fs::path zip = out.path() / "backup.zip";
  press_export(zip.string());
  ASSERT_TRUE(wait_for_export());
  EXPECT_EQ(status(), "Choose at least one thing to include.");
  // The refusal comes although a target was already given, and no file may have been created
  // there.
  EXPECT_FALSE(fs::exists(zip));

  // Only the branding images, and there are none.
  testing_support::invoke(screen.checkboxes()[2]);
  press_export(zip.string());
  ASSERT_TRUE(wait_for_export());
  EXPECT_EQ(status(), "Nothing to back up yet.");
  EXPECT_FALSE(fs::exists(zip));

  // A failure that export_backup does not turn into a result: the data folder cannot be made.
  {
    // /dev/null is not a folder, so nothing can be created below it, even by root. The setting
    // must hold until the export has ended, hence the wait inside the block.
    testing_support::ScopedEnv broken("HALVORY_DATA_DIR", "/dev/null/tarnlow");
    press_export(zip.string());
    ASSERT_TRUE(wait_for_export());
  }
  EXPECT_EQ(status().rfind("Failed to create backup: ", 0), 0u) << status();
  // The reason's wording comes from the system, so the test asks just that some text follows the
  // prefix.
  EXPECT_GT(status().size(), std::string("Failed to create backup: ").size());
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(screen.password_var().get(), "pw");
  EXPECT_EQ(screen.confirm_var().get(), "pw");
  EXPECT_EQ(screen.export_button().cget("-state").str(), "normal");
}

TEST_F(BackupScreenTest, AnExportStoppedByTheFileSizeLimitNamesItAndKeepsThePasswords) {
  // 300 << 10 is 307200 bytes. Random data does not compress, so the archive is sure to pass the
  // limit of 64 << 10 = 65536 bytes; the fixed seed gives the same bytes in each run.
  std::string noise(300 << 10, '\0');
  std::mt19937 random(11);
  for (char& c : noise) c = static_cast<char>(random());
  write_file_bytes(app::config::get_app_data_dir() / "attachments" / "bill-1" / "scan.pdf", noise);
  app::database::set_config("shop_name", "X");  // the database made before the limit
  type_passwords("pw", "pw");
  const fs::path zip = out.path() / "backup.zip";
  {
    // The limit covers the press and the whole export, and is lifted before the results are
    // checked.
    const testing_support::ScopedFileSizeLimit limit(64 << 10);
    press_export(zip.string());
    ASSERT_TRUE(wait_for_export());
  }
  std::string shown = status();
  // The message spans more than one line, and a break could fall inside the phrase searched for
  // below.
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  EXPECT_EQ(shown.rfind("Failed to create backup: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("a limit on the size of files (64 KB, ulimit -f) stopped the write"), std::string::npos)
      << shown;
  // The folder must be quite empty: neither the archive nor a partly written file beside it may
  // remain.
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_EQ(screen.password_var().get(), "pw");
  EXPECT_EQ(screen.confirm_var().get(), "pw");
  EXPECT_EQ(screen.export_button().cget("-state").str(), "normal");
}

TEST_F(BackupScreenTest, FullBackupCountsFourFilesOpensWithThePasswordAndClearsTheFields) {
  app::database::set_config("shop_name", "করিম সি অ্যান্ড এফ");
  // Bengali in a file name, in the shop name and in the password takes text beyond ASCII through
  // the export and into 7zz.
  write_file_bytes(gui.data_dir() / "attachments" / "bill-1" / "এলসি স্লিপ.pdf", std::string(5000, 'a'));
  write_file_bytes(gui.data_dir() / "attachments" / "bill-2" / "payment.jpg", "jpg");
  write_file_bytes(gui.data_dir() / "branding" / "logo.png", "logo");
  const std::string password = "গোপন pass";
  type_passwords(password, password);
  const fs::path zip = out.path() / "halvory-tarnlow-backup.zip";
  press_export(zip.string());
  ASSERT_TRUE(wait_for_export());
  // Two attachments, the logo and the database make 4.
  EXPECT_EQ(status(), "Backup saved: " + zip.string() + " (4 file(s)).");
  EXPECT_TRUE(testing_support::sevenzip_tests_ok(zip, password));
  // The wrong password has to fail, or the check before it would also pass for an archive that is
  // not encrypted.
  EXPECT_FALSE(testing_support::sevenzip_tests_ok(zip, "wrong"));
  EXPECT_EQ(screen.password_var().get(), "");
  EXPECT_EQ(screen.confirm_var().get(), "");
  EXPECT_EQ(screen.scope_var().get(), "full");

  // A second press without typing again is refused and keeps the success text.
  gui.clear_dialogs();
  // Success emptied both fields, so this press stops at the password check before any save dialog.
  testing_support::invoke(screen.export_button());
  ASSERT_EQ(gui.dialogs().size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("message"), "Enter a password.");
  EXPECT_EQ(status(), "Backup saved: " + zip.string() + " (4 file(s)).");
}

TEST_F(BackupScreenTest, ALargeExportRunsBesideAResponsiveWindowAndCountsFiles) {
  app::database::set_config("shop_name", "Karim C & F");
  // 240 files of 1 MiB: a random 64 KiB block repeated, different in every file.
  std::mt19937_64 random(7);
  std::string block(64 << 10, '\0');
  for (int i = 0; i < 240; ++i) {
    // Fills the block eight bytes at a time, 65536 / 8 = 8192 draws, afresh for each file. Sixteen
    // copies of the block then make 1 MiB.
    for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
      const std::uint64_t v = random();
      std::memcpy(&block[j], &v, 8);
    }
    std::string file;
    while (file.size() < (1u << 20)) file += block;
    write_file_bytes(gui.data_dir() / "attachments" / ("bill-" + std::to_string(i)) / "scan.pdf", file);
  }
  type_passwords("pw", "pw");
  const fs::path zip = out.path() / "large.zip";
  press_export(zip.string());
  const auto began = std::chrono::steady_clock::now();
  // The press has returned with the export still running, and the button is disabled so that a
  // second one cannot be started.
  EXPECT_TRUE(screen.export_running());
  EXPECT_EQ(screen.export_button().cget("-state").str(), "disabled");

  // A set keeps each distinct progress text once, so its size tells how often the count was seen
  // to move.
  std::set<std::string> progress;
  std::vector<long long> update_ms;  // each call's own time: its waits for a CPU left out
  long long longest_wall = 0;
  while (screen.export_running()) {
    const testing_support::OwnTime start;
    tk::call("update");
    update_ms.push_back(start.elapsed().count());
    longest_wall = std::max<long long>(longest_wall, start.wall().count());
    if (status().rfind("Exporting backup... ", 0) == 0) progress.insert(status());
    // The pause keeps this loop from taking a whole CPU from the export while still sampling the
    // window often.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const long long took = testing_support::milliseconds_since(began).count();
  std::sort(update_ms.begin(), update_ms.end());
  // With fewer samples the 99th percentile would say little, and a blocked window would give
  // almost none.
  ASSERT_GE(update_ms.size(), 100u);
  // With 1000 sorted times this is index 990, which leaves nine slower calls above it.
  const long long p99 = update_ms[update_ms.size() * 99 / 100];
  std::printf("[ figures  ] %zu updates during an export of %lld ms: 99th percentile %lld ms, longest %lld ms "
              "(%lld ms on the clock)\n",
              update_ms.size(), took, p99, update_ms.back(), longest_wall);
  // Beside the export `update` comes back within a few milliseconds of its own (a loaded
  // machine's queue for a CPU is not counted). One call in a hundred may take longer (the X
  // server and the disk are held back too: 210 ms at a load of 90 on 8 cores, where the export
  // took 200 s), so that bound grows with the export's time; none may wait for half the
  // export, as one waiting for its end did. An export on the window's thread leaves no call
  // to measure.
  EXPECT_LT(p99, std::max(100LL, took / 100));
  EXPECT_LT(update_ms.back(), took / 2);
  EXPECT_GE(progress.size(), 3u);
  // The total is the 240 scans and the database.
  for (const std::string& text : progress) EXPECT_NE(text.find(" of 241 files"), std::string::npos) << text;
  EXPECT_EQ(status(), "Backup saved: " + zip.string() + " (241 file(s)).");
  EXPECT_EQ(screen.export_button().cget("-state").str(), "normal");
}

// In the window at 1150x720 the backup tab's page is taller than its view: an export's
// outcome of two lines at the bottom (the file-size limit's) is scrolled into view whole.
TEST(BackupTab, AFailureOfTwoLinesShowsWholeInTheWindow) {
  GuiSession gui;
  std::string noise(300 << 10, '\0');
  std::mt19937 random(11);
  for (char& c : noise) c = static_cast<char>(random());
  write_file_bytes(app::config::get_app_data_dir() / "attachments" / "bill-1" / "scan.pdf", noise);
  app::database::set_config("shop_name", "মেসার্স রহমান ট্রেডার্স");
  window_testing::FakeBackend fake;
  app::ui::AppWindow window(fake.services());
  tk::call("wm", "geometry", ".", "1150x720");
  BackupScreen& screen = *window.backup_screen();
  // The tab has to be the one shown, or its widgets would have no useful position on the screen to
  // measure.
  window.notebook()("select", screen.frame().path());
  testing_support::pump();
  screen.password_var().set("pw");
  screen.confirm_var().set("pw");
  const TempDir out;
  {
    const testing_support::ScopedFileSizeLimit limit(64 << 10);
    gui.answer("tk_getSaveFile", (out.path() / "backup.zip").string());
    testing_support::invoke(screen.export_button());
    ASSERT_TRUE(testing_support::pump_until([&] { return !screen.export_running(); }, std::chrono::seconds(120)));
  }
  // Lets the new text be laid out and the page scrolled before positions are read.
  testing_support::pump();
  const tk::Widget& label = screen.status_label();
  // Guards the test itself: with an outcome of one line the checks below could pass without trying
  // the case.
  ASSERT_NE(label.cget("-text").str().find('\n'), std::string::npos) << label.cget("-text").str();
  const auto y = [](const tk::Widget& w) { return tk::call("winfo", "rooty", w.path()).to_int(); };
  const auto height = [](const tk::Widget& w) { return tk::call("winfo", "height", w.path()).to_int(); };
  // Both edges are compared in screen coordinates. With the view at 100 and 500 high, a label at
  // 560 and 34 high ends at 594, inside the view's end at 600.
  EXPECT_GE(y(label), y(screen.canvas()));
  EXPECT_LE(y(label) + height(label), y(screen.canvas()) + height(screen.canvas()));
  // Saves a picture of the window when the variable names a file; the result of the test does not
  // depend on it.
  if (const char* shot = std::getenv("TARNLOW_SCREENSHOT")) {
    testing_support::run_command("import -window " + tk::call("winfo", "id", ".").str() + " " + shot);
  }
}

}  // namespace
