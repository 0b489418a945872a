#include "app/ui/printer_settings_dialog.h"

#include "app/ui/placeholder_page.h"
#include "app/ui/tk/lifetime.h"

namespace app::ui {

using tk::Widget;

void PrinterSettingsDialog::open(const Widget& parent) {
  auto dialog = std::make_shared<PrinterSettingsDialog>(parent);
  tk::keep_until_destroyed(dialog->window(), dialog);
}

PrinterSettingsDialog::PrinterSettingsDialog(const Widget& parent) {
  top_ = Widget::create("toplevel", parent);
  tk::call("wm", "title", top_.path(), "Printer Settings");
  tk::call("wm", "geometry", top_.path(), "380x220");
  tk::call("wm", "transient", top_.path(), tk::call("winfo", "toplevel", parent.path()));
  scroll_ = std::make_unique<ScrollableFrame>(top_);
  scroll_->frame().pack("-fill", "both", "-expand", 1);
  const Widget body = Widget::create("ttk::frame", scroll_->content(), "-padding", 16);
  body.pack("-fill", "both", "-expand", 1);
  build_placeholder_page(body, "Printer Settings", "Printer choice and a test print will be offered here.",
                         300);
  const std::string path = top_.path();
  close_cmd_ = tk::Command([path](const std::vector<tk::Obj>&) { Widget(path).destroy(); }, "close dialog");
  Widget::create("ttk::button", body, "-text", "Close", "-command", close_cmd_.name())
      .pack("-anchor", "e", "-pady", tk::list(12, 0));
  tk::call("grab", "set", top_.path());
}

}  // namespace app::ui
