#pragma once
// The system print spooler: which printers exist, which one is the default, and raw jobs.
//
// One implementation talks to CUPS through libcups loaded at run time (print_spooler_cups.cpp),
// so that a system without the library still runs and can say that printing is not installed.
// Tests install a fake with set_print_spooler.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::platform {

// A spooler operation failed; the message is for the user (it names the printer where one is
// involved).
class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // Whether the spooler's client library can be loaded. Never throws.
  virtual bool available() = 0;
  // The component that is missing when available() is false, for messages ("libcups.so.2").
  virtual std::string component_name() const = 0;

  // Printer names as the spooler lists them, in its order; a printer instance reads
  // "name/instance". Throws SpoolerError when the library is missing or the spooler cannot
  // be asked.
  virtual std::vector<std::string> printer_names() = 0;

  // The spooler's default printer, nullopt when none is set. Throws SpoolerError when the
  // spooler cannot be asked.
  virtual std::optional<std::string> default_printer() = 0;

  // Sends `data` unchanged as one raw job (no filtering) titled `title` to the printer whose
  // name equals `printer` exactly, letter case included. All or nothing: a job that fails
  // part-way is cancelled. Throws SpoolerError.
  virtual void print_raw(const std::string& printer, const std::string& title,
                         std::string_view data) = 0;
};

// The spooler the program uses: the one installed with set_print_spooler, else the system's
// (CUPS). Shared: a worker thread that asks it keeps it alive even if another is installed
// meanwhile.
std::shared_ptr<PrintSpooler> shared_print_spooler();

// How long the CUPS spooler waits for its print server: a printer list (or the default
// printer) gives up after `list`, a print job (its printer check included) after `job`. A
// server that accepts the connection and never answers then fails with a SpoolerError that
// says so, instead of holding the caller for minutes.
struct SpoolerTimeouts {
  std::chrono::milliseconds list{std::chrono::seconds(10)};
  std::chrono::milliseconds job{std::chrono::seconds(25)};
};
SpoolerTimeouts spooler_timeouts();
// Replaces the time-outs for the object's lifetime (tests).
class ScopedSpoolerTimeouts {
 public:
  explicit ScopedSpoolerTimeouts(const SpoolerTimeouts& timeouts);
  ~ScopedSpoolerTimeouts();
  ScopedSpoolerTimeouts(const ScopedSpoolerTimeouts&) = delete;
  ScopedSpoolerTimeouts& operator=(const ScopedSpoolerTimeouts&) = delete;

 private:
  SpoolerTimeouts previous_;
};

// Installs `spooler` for the whole process (tests); nullptr goes back to the system's.
// Returns the one installed before (nullptr for the system's).
std::shared_ptr<PrintSpooler> set_print_spooler(std::shared_ptr<PrintSpooler> spooler);

// A CUPS spooler whose client library is `library` (dlopen name).
std::unique_ptr<PrintSpooler> make_cups_spooler(std::string library = "libcups.so.2");

}  // namespace app::platform
