#pragma once
// The "Printer Settings" dialog: choose the printer bills go to, store the choice on "Save",
// and send a fixed test bill to the selected printer with "Test Print". Modal over its parent
// (transient, local grab); the window's close control closes it and drops an unsaved choice.
//
// Without printing support the window holds only a notice. The printer list is read once, on
// a worker thread when the dialog opens: until it comes, the dialog says it is looking for
// printers and its list and buttons are disabled; then it shows the list, or why there is none
// (no printers, or the print server's failure). A print server that never answers keeps the
// window responsive and ends in its reason after the spooler's list time-out.

#include <memory>
#include <optional>
#include <string>

#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class PrinterSettingsDialog {
 public:
  // Opens the dialog over `parent` (transient, with Tk's local grab) and returns at once. The
  // dialog owns itself and is deleted after its window is destroyed.
  static void open(const tk::Widget& parent);

  explicit PrinterSettingsDialog(const tk::Widget& parent);
  PrinterSettingsDialog(const PrinterSettingsDialog&) = delete;
  PrinterSettingsDialog& operator=(const PrinterSettingsDialog&) = delete;

  const tk::Widget& window() const { return top_; }

  // The selected printer name; nullopt when the selection is empty (or there is no list).
  std::optional<std::string> _selected_printer() const;
  // The hint under the list: the PDF notice for a virtual document printer, else empty.
  void _update_hint();
  // Stores the selection as the configured printer (none when empty) and says "Saved.".
  void _save();
  // Prints the test bill on the selection and shows the outcome in the status line.
  void _test_print();

 private:
  void _build();
  void _fit_window();
  // Asks for the printer list on a worker; `self` guards the hand-back.
  void _look_for_printers(const std::weak_ptr<PrinterSettingsDialog>& self);
  void _show_printers(const std::vector<std::string>& names, const std::optional<std::string>& failure);

  tk::Widget top_;
  std::unique_ptr<ScrollableFrame> scroll_;
  // Made by _build only when printing support is present.
  std::unique_ptr<tk::StringVar> printer_var_;
  tk::Widget combo_;
  tk::Widget notice_label_;  // "Looking for printers...", then why the list is empty
  tk::Widget save_button_;
  tk::Widget hint_label_;
  tk::Widget status_label_;
  tk::Widget test_button_;
  tk::Command selected_cmd_;
  tk::Command save_cmd_;
  tk::Command test_cmd_;
  std::optional<std::string> saved_;  // the stored printer when the dialog opened
};

}  // namespace app::ui
