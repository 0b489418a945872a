// The start-up sweep of what a killed run left, with a backup work folder whose lock the killed
// process has not yet let go: it is looked at again later in the run.

#include "app/ui/leftover_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/ui/app_services.h"
#include "app/utils/file_io.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverSweep, AWorkFolderStillLockedAtStartIsRemovedOnceItsLockGoes) {
  testing_support::GuiSession gui;
  testing_support::TempDir out;
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto old_file = [&](const fs::path& path, const std::string& bytes) {
    testing_support::write_file_bytes(path, bytes);
    fs::last_write_time(path, an_hour_ago);
  };
  const fs::path work = gui.data_dir() / "backup-work" / "export-k1ll3d";
  const fs::path partial = out.path() / ".tarnlow-backup-k1ll3d.partial";
  old_file(partial, "half an archive");
  old_file(work / "partial-archive", partial.string());
  old_file(work / "lock", "");
  old_file(gui.data_dir() / "branding" / ".logo.png.Ab12Cd", "half a logo");
  old_file(gui.data_dir() / "custom_layout" / ".background.jpg.Ab12Cd", "half a letterhead");
  // The killed process's last thread, still ending, holds the lock.
  app::file_io::Fd held(::open((work / "lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

  const app::ui::LeftoverSweep sweep(100);
  EXPECT_TRUE(fs::exists(work));
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_TRUE(sweep.retrying());
  ASSERT_TRUE(testing_support::pump_until([] { return app::ui::workers_running() == 0; }));
  EXPECT_FALSE(fs::exists(gui.data_dir() / "branding" / ".logo.png.Ab12Cd"));
  EXPECT_FALSE(fs::exists(gui.data_dir() / "custom_layout" / ".background.jpg.Ab12Cd"));
  testing_support::pump();
  EXPECT_TRUE(fs::exists(work));

  held.close();  // the process is gone
  EXPECT_TRUE(testing_support::pump_until([&] { return !fs::exists(work); }, std::chrono::seconds(10)));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(gui.data_dir() / "backup-work"));
  EXPECT_FALSE(sweep.retrying());
}

}  // namespace
