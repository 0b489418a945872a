#pragma once
// A CUPS scheduler of the test's own: configuration, spool, cache and logs in a temporary
// folder, listening only on a unix socket there. CUPS_SERVER points at it for the object's
// lifetime, so CUPS clients of the test (libcups, lpadmin, lpstat) talk to it and never to the
// machine's scheduler.
//
//   if (!PrivateCupsd::installed()) GTEST_SKIP() << "cupsd is not installed";
//   PrivateCupsd cups;
//   const auto out = cups.add_capture_queue("Thermal_80");
//   ... print ...
//   cups.wait_for_jobs();  // then read `out`

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

class PrivateCupsd {
 public:
  // Whether the scheduler binary exists on this machine.
  static bool installed();

  // Starts the scheduler and waits until it accepts connections; throws std::runtime_error
  // when it does not start.
  PrivateCupsd();
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string socket_path() const;

  // A queue that takes raw jobs and writes each job's bytes unchanged to a file (replaced by
  // every job); returns that file's path.
  std::filesystem::path add_capture_queue(const std::string& name);
  void set_default(const std::string& name);

  // Waits until no job is pending or printing; throws std::runtime_error after `timeout`.
  void wait_for_jobs(std::chrono::seconds timeout = std::chrono::seconds(20));

  // Stops the scheduler (CUPS_SERVER keeps pointing at its socket).
  void stop();

  // Runs a CUPS command line (lpadmin, lpstat ...) against this scheduler.
  std::string run(const std::string& command_line);

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> server_env_;
  std::unique_ptr<ScopedEnv> home_env_;
  std::unique_ptr<ScopedEnv> lpdest_env_;
  std::unique_ptr<ScopedEnv> printer_env_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
