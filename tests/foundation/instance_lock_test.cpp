// One running program per data folder: the lock is exclusive between processes, leaves the
// lock file's content alone, and goes with the process that held it, even a killed one.
#include "app/platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::platform::InstanceLock;

TEST(InstanceLock, HeldByAnotherProcessUntilItIsKilled) {
  testing_support::TempDir dir;
  testing_support::write_file_bytes(dir.path() / InstanceLock::FILE_NAME, "left by an older run");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const auto lock = InstanceLock::try_take(dir.path());
    const char answer = lock ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(InstanceLock::try_take(dir.path()).has_value());
  EXPECT_EQ(testing_support::read_all(dir.path() / InstanceLock::FILE_NAME), "left by an older run");

  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(ready[0]);
  ::close(ready[1]);
  {
    const auto lock = InstanceLock::try_take(dir.path());
    EXPECT_TRUE(lock.has_value());
    EXPECT_FALSE(InstanceLock::try_take(dir.path()).has_value());  // a second one, even here
  }
  EXPECT_TRUE(InstanceLock::try_take(dir.path()).has_value());  // given back with its object
}

// A start refused after taking the lock gives it up and leaves the folder as it found it: a lock
// file it made goes, one an earlier run left stays as it was.
TEST(InstanceLock, GivingUpDropsTheLockAndRemovesOnlyALockFileItMade) {
  testing_support::TempDir dir;
  const fs::path file = dir.path() / InstanceLock::FILE_NAME;
  auto made = InstanceLock::try_take(dir.path());
  ASSERT_TRUE(made.has_value());
  made->give_up();
  EXPECT_FALSE(fs::exists(file));

  testing_support::write_file_bytes(file, "left by an older run");
  auto found = InstanceLock::try_take(dir.path());
  ASSERT_TRUE(found.has_value());
  found->give_up();
  EXPECT_EQ(testing_support::read_all(file), "left by an older run");
  EXPECT_TRUE(InstanceLock::try_take(dir.path()).has_value());  // dropped, though its object lives
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockFileIsAnError) {
  testing_support::TempDir dir;
  testing_support::write_file_bytes(dir.path() / "file", "x");
  EXPECT_THROW(InstanceLock::try_take(dir.path() / "file"), std::system_error);
}

}  // namespace
