#pragma once
// Which printers exist, and which of them only make documents.

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::printing {

// True when the spooler's client library can be loaded. Says nothing about a running
// spooler or installed printers. Never throws.
bool printing_available();

// printing_available() on a thread of its own, so that loading the spooler's library overlaps
// the caller's own work (drawing a document); the answer comes from get(). Nothing else may
// use or replace the spooler until then. Never throws: without a thread it answers at once.
std::future<bool> printing_available_async();

// Printer names in the spooler's order (no sorting, duplicates kept, virtual printers
// included). Empty when printing is not available or the spooler cannot be asked.
std::vector<std::string> list_printer_names();

// The printer names as list_printer_names gives them, or, when the spooler could not be asked,
// its reason ("Cannot list printers: ...", a print server that did not answer in time): for a
// dialog that says why its list is empty. May wait for the print server (up to the spooler's
// list time-out): call it off the GUI thread. Never throws.
struct PrinterList {
  std::vector<std::string> names;
  std::optional<std::string> failure;
};
PrinterList list_printers();

// The spooler's default printer; nullopt when there is none or on any failure.
std::optional<std::string> get_default_printer_name();

// True when the lower-cased name contains "pdf", "xps", "onenote" or "fax" anywhere: such a
// printer writes a file, so it gets a PDF instead of raw receipt bytes.
bool is_virtual_document_printer(std::string_view name);

}  // namespace app::printing
