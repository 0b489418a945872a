// Closing the main window while a backup is being written, in a child process.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "app/db/database.h"
#include "app/ui/application.h"
#include "app/ui/backup_screen.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;

TEST(BackupCloseDeathTest, ClosingDuringAnExportEndsTheProcessAndLeavesTheChosenNameAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing_support::TempDir out;
  const fs::path zip = out.path() / "halvory-tarnlow-backup.zip";
  testing_support::write_file_bytes(zip, "an older backup");  // the user chose to replace it
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        app::database::set_config("shop_name", "Karim C & F");
        // Incompressible attachments, so the export is still running when the window closes.
        std::mt19937_64 random(11);
        std::string bytes(1 << 20, '\0');
        for (int i = 0; i < 80; ++i) {
          for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            const std::uint64_t v = random();
            std::memcpy(&bytes[j], &v, 8);
          }
          testing_support::write_file_bytes(data.path() / "attachments" / ("bill-" + std::to_string(i)) / "scan.pdf",
                                            bytes);
        }
        window_testing::FakeBackend fake;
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
              tk::call("after", 300, "destroy .");
            });
        std::exit(status == 0 ? 42 : 43);  // only reached when the run returned normally
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing_support::read_all(zip), "an older backup");
}

}  // namespace
