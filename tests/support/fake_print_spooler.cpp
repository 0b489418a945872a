/*
 * Answers print calls from fields the test fills in. A set failure is checked first, so it wins
 * over an unknown printer.
 */
#include "support/fake_print_spooler.h"

#include <algorithm>

namespace testing_support {

using app::platform::SpoolerError;

std::vector<std::string> FakePrintSpooler::printer_names() {
  if (failure) throw SpoolerError(*failure);
  return printers;
}

std::optional<std::string> FakePrintSpooler::default_printer() {
  if (failure) throw SpoolerError(*failure);
  return default_name;
}

void FakePrintSpooler::print_raw(const std::string& printer, const std::string& title,
                                 std::string_view data) {
  if (failure) throw SpoolerError(*failure);
  if (std::find(printers.begin(), printers.end(), printer) == printers.end()) {
    throw SpoolerError("Printer \"" + printer + "\" was not found.");
  }
  // The data is copied, since a view may not outlive the call.
  jobs.push_back(Job{printer, title, std::string(data)});
}

// Installing returns the spooler before, kept for the destructor; nested scopes must therefore end
// in reverse order.
ScopedPrintSpooler::ScopedPrintSpooler(std::shared_ptr<app::platform::PrintSpooler> spooler)
    : previous_(app::platform::set_print_spooler(std::move(spooler))) {}

ScopedPrintSpooler::~ScopedPrintSpooler() { app::platform::set_print_spooler(previous_); }

}  // namespace testing_support
