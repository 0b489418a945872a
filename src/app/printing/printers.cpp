#include "app/printing/printers.h"

#include <memory>
#include <system_error>

#include "app/platform/print_spooler.h"
#include "app/printing/constants.h"
#include "app/utils/text.h"

namespace app::printing {

// Every function here may run on a print worker: each holds the spooler it asks
// (shared_print_spooler), so one installed meanwhile cannot end it under the call.

bool printing_available() {
  try {
    return platform::shared_print_spooler()->available();
  } catch (...) {
    return false;
  }
}

std::future<bool> printing_available_async() {
  const auto answer_now = [] {
    std::promise<bool> answer;
    answer.set_value(printing_available());
    return answer.get_future();
  };
  std::shared_ptr<platform::PrintSpooler> spooler;
  try {
    spooler = platform::shared_print_spooler();  // kept alive by the asking thread
  } catch (...) {
    return answer_now();
  }
  try {
    return std::async(std::launch::async, [spooler] {
      try {
        return spooler->available();
      } catch (...) {
        return false;
      }
    });
  } catch (const std::system_error&) {
    return answer_now();
  }
}

std::vector<std::string> list_printer_names() { return list_printers().names; }

PrinterList list_printers() {
  try {
    const std::shared_ptr<platform::PrintSpooler> spooler = platform::shared_print_spooler();
    if (!spooler->available()) return {};
    return PrinterList{spooler->printer_names(), std::nullopt};
  } catch (const std::exception& e) {
    return PrinterList{{}, std::string(e.what())};
  } catch (...) {
    return PrinterList{{}, std::string("Cannot list printers.")};
  }
}

std::optional<std::string> get_default_printer_name() {
  try {
    const std::shared_ptr<platform::PrintSpooler> spooler = platform::shared_print_spooler();
    if (!spooler->available()) return std::nullopt;
    return spooler->default_printer();
  } catch (...) {
    return std::nullopt;
  }
}

bool is_virtual_document_printer(std::string_view name) {
  // Lower-casing ASCII is enough: every marker is ASCII, and a non-ASCII letter whose lower
  // case is ASCII (the Kelvin sign) cannot form one.
  const std::string lowered = text::to_lower_ascii(name);
  for (const std::string_view marker : VIRTUAL_DOCUMENT_PRINTER_MARKERS) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace app::printing
