/*
 * Starts the desktop's opener program on a file and, when that fails, says why. XdgShellOpen does
 * its work in start() and its open() only reduces the result to a bool, while the base class goes
 * the other way and builds start() on open(). shell_open() hands out the replacement when one is
 * set, else a single XdgShellOpen kept for the whole process.
 */
#include "app/platform/shell_open.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <exception>
#include <thread>

extern char** environ;

namespace app::platform {

namespace {

std::shared_ptr<ShellOpen>& replacement() {
  static std::shared_ptr<ShellOpen> opener;
  return opener;
}

}  // namespace

// Serves openers that only know success or failure. A class whose open() calls start() must
// override this, or the two would call each other without end.
std::optional<std::string> ShellOpen::start(const std::filesystem::path& path) {
  if (open(path)) return std::nullopt;
  return std::string(OPENER_NOT_STARTED);
}

bool XdgShellOpen::open(const std::filesystem::path& path) { return !start(path).has_value(); }

std::optional<std::string> XdgShellOpen::start(const std::filesystem::path& path) {
  const auto failure = [this](int error) { return program_ + ": " + std::generic_category().message(error); };
  try {
    std::string program = program_;
    std::string argument = path.string();
    // argv needs writable char pointers, hence the local copies, which must live until the spawn
    // call returns.
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return failure(rc);
    // The opener's chatter does not belong on our terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // We ignore SIGXFSZ ourselves; the viewer gets the default back, as from any other start.
    posix_spawnattr_t attributes;
    if (const int rc = posix_spawnattr_init(&attributes); rc != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return failure(rc);
    }
    // A signal that is ignored stays ignored across exec, so it has to be reset explicitly for the
    // child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno, so rc goes straight to
    // failure().
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return failure(rc);
    // Reap the child without making the caller wait for the viewer.
    std::thread([pid] {
      int status = 0;
      // Only an interrupted wait is repeated; any other error ends the thread.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return std::nullopt;
  } catch (const std::exception& e) {
    return program_ + ": " + e.what();
  }
}

ShellOpen& shell_open() {
  static XdgShellOpen xdg;
  if (const auto& fake = replacement()) return *fake;
  return xdg;
}

void set_shell_open_for_testing(std::shared_ptr<ShellOpen> opener) {
  replacement() = std::move(opener);
}

}  // namespace app::platform
