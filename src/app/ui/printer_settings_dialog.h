#pragma once
// The "Printer Settings" dialog. Placeholder content until the dialog is built; the window,
// its modality and its lifetime are final.

#include <memory>

#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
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

 private:
  tk::Widget top_;
  std::unique_ptr<ScrollableFrame> scroll_;
  tk::Command close_cmd_;
};

}  // namespace app::ui
