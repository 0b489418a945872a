#pragma once
// Opening a file with the user's associated program (the double click of a file manager).
// Saved PDFs and bill attachments are opened this way.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::platform {

class ShellOpen {
 public:
  virtual ~ShellOpen() = default;
  // Starts the associated program on `path` without waiting for it. Returns false when it
  // could not be started (no opener installed, for instance); never throws.
  virtual bool open(const std::filesystem::path& path) = 0;
  // Like open(), but says why nothing was started: nullopt when the program started, else the
  // system's description of the failure. Never throws.
  virtual std::optional<std::string> start(const std::filesystem::path& path);
};

// The text start() gives when an opener reports failure without a reason of its own.
inline constexpr const char* OPENER_NOT_STARTED = "No program could be started to open this file.";

// The opener of the running system (on Linux, xdg-open started with the path as its one
// argument, no shell; the child is reaped in the background), unless a test replaced it.
ShellOpen& shell_open();

// Replaces what shell_open() returns, for the whole process; nullptr restores the real one.
// Tests only; not thread-safe.
void set_shell_open_for_testing(std::shared_ptr<ShellOpen> opener);

// The Linux opener, with the program to start made replaceable for tests ("xdg-open").
class XdgShellOpen : public ShellOpen {
 public:
  explicit XdgShellOpen(std::string program = "xdg-open") : program_(std::move(program)) {}
  bool open(const std::filesystem::path& path) override;
  // The spawn's own error ("xdg-open: No such file or directory") when it cannot be started.
  std::optional<std::string> start(const std::filesystem::path& path) override;

 private:
  std::string program_;
};

// Records the paths it is asked to open and starts nothing.
class FakeShellOpen : public ShellOpen {
 public:
  explicit FakeShellOpen(bool succeed = true) : succeed_(succeed) {}
  bool open(const std::filesystem::path& path) override {
    opened.push_back(path);
    return succeed_;
  }
  std::vector<std::filesystem::path> opened;

 private:
  bool succeed_;
};

}  // namespace app::platform
