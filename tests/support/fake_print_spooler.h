#pragma once
// A print spooler in memory: tests choose what it reports and read the raw jobs it received.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/print_spooler.h"

namespace testing_support {

class FakePrintSpooler : public app::platform::PrintSpooler {
 public:
  struct Job {
    std::string printer;
    std::string title;
    std::string data;
  };

  bool is_available = true;
  std::vector<std::string> printers;
  std::optional<std::string> default_name;
  // When set, printer_names/default_printer/print_raw throw SpoolerError with this text.
  std::optional<std::string> failure;
  std::vector<Job> jobs;

  bool available() override { return is_available; }
  std::string component_name() const override { return "the fake spooler"; }
  std::vector<std::string> printer_names() override;
  std::optional<std::string> default_printer() override;
  // Records the job; a printer not in `printers` (exact match) is refused.
  void print_raw(const std::string& printer, const std::string& title,
                 std::string_view data) override;
};

// Installs a spooler for the object's lifetime, then restores the one before.
class ScopedPrintSpooler {
 public:
  explicit ScopedPrintSpooler(std::shared_ptr<app::platform::PrintSpooler> spooler);
  ~ScopedPrintSpooler();
  ScopedPrintSpooler(const ScopedPrintSpooler&) = delete;
  ScopedPrintSpooler& operator=(const ScopedPrintSpooler&) = delete;

 private:
  std::shared_ptr<app::platform::PrintSpooler> previous_;
};

}  // namespace testing_support
