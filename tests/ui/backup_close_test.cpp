// Closing the main window while a backup is being written, in a child process.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "app/db/database.h"
#include "app/ui/application.h"
#include "app/ui/backup_screen.h"
#include "support/private_display.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;

TEST(BackupCloseDeathTest, ClosingDuringAnExportStopsItAndLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it finds the parent's folders through the
  // environment it inherits.
  const char* const kShared = "TARNLOW_BACKUP_CLOSE_TEST_DIR";
  std::optional<testing_support::TempDir> owned;
  std::optional<testing_support::ScopedEnv> share;
  if (std::getenv(kShared) == nullptr) {
    owned.emplace();
    share.emplace(kShared, owned->path().string());
    fs::create_directories(owned->path() / "out");
    fs::create_directories(owned->path() / "tmp");
  }
  const fs::path shared = std::getenv(kShared);
  const fs::path out = shared / "out";
  const fs::path tmp = shared / "tmp";  // where the database copy is made
  const fs::path zip = out / "halvory-tarnlow-backup.zip";
  if (owned) testing_support::write_file_bytes(zip, "an older backup");  // the user chose to replace it
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        testing_support::ScopedEnv tmpdir("TMPDIR", tmp.string());
        app::database::set_config("shop_name", "Karim C & F");
        // Many small incompressible attachments: the export is still running when the window
        // closes, and each file is done soon enough for the export to stop within its grace.
        std::mt19937_64 random(11);
        std::string bytes(64 << 10, '\0');
        for (int i = 0; i < 2000; ++i) {
          for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            const std::uint64_t v = random();
            std::memcpy(&bytes[j], &v, 8);
          }
          testing_support::write_file_bytes(data.path() / "attachments" / ("bill-" + std::to_string(i)) / "scan.pdf",
                                            bytes);
        }
        window_testing::FakeBackend fake;
        testing_support::use_private_display();
        const int status = app::ui::run_application(
            nullptr, [&] { return fake.services(); },
            [&](app::ui::AppWindow& window) {
              static tk::Command save_dialog = tk::Command::named(
                  "::tk_getSaveFile", [&](const std::vector<tk::Obj>&) { return tk::Obj(zip.string()); });
              app::ui::BackupScreen& screen = *window.backup_screen();
              screen.password_var().set("pw");
              screen.confirm_var().set("pw");
              screen._export();
              if (!screen.export_running()) std::exit(44);
              // Close once the first files are in the archive.
              static tk::Command close_when_started;
              close_when_started = tk::Command([&screen](const std::vector<tk::Obj>&) {
                const std::string status = screen.status_label().cget("-text").str();
                if (status.rfind("Exporting backup... ", 0) == 0 && status.rfind("Exporting backup... 0 ", 0) != 0) {
                  tk::call("destroy", ".");
                } else {
                  tk::call("after", 10, close_when_started.name());
                }
              });
              tk::call("after", 10, close_when_started.name());
            });
        std::exit(status);  // the export stopped in time and the run returned
      },
      testing::ExitedWithCode(0), "");
  // The older backup is untouched and no temporary file is left beside it or of the database.
  EXPECT_EQ(testing_support::read_all(zip), "an older backup");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{zip.filename().string()});
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
