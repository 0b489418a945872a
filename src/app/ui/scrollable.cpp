#include "app/ui/scrollable.h"

#include <algorithm>

namespace app::ui {

using tk::call;
using tk::Command;
using tk::Obj;
using tk::Widget;

ScrollableFrame::ScrollableFrame(const Widget& parent, const std::vector<Obj>& content_options, Bar bar)
    : bar_(bar) {
  frame_ = Widget::create("ttk::frame", parent);
  canvas_ = Widget::create("canvas", frame_, "-background", "white", "-highlightthickness", 0);
  scrollbar_ =
      Widget::create("ttk::scrollbar", frame_, "-orient", "vertical", "-command", tk::list(canvas_.path(), "yview"));
  canvas_.configure("-yscrollcommand", tk::list(scrollbar_.path(), "set"));
  // The scrollbar is packed first so that it keeps its room when the frame is narrower than
  // the canvas's requested width (small dialogs); it sits on the right either way.
  if (bar_ == Bar::Always) scrollbar_.pack("-side", "right", "-fill", "y");
  canvas_.pack("-side", "left", "-fill", "both", "-expand", 1);

  std::vector<Obj> words{"ttk::frame", tk::child_path(canvas_.path())};
  words.insert(words.end(), content_options.begin(), content_options.end());
  tk::eval(words);
  content_ = Widget(words[1].str());

  // The item has a width from the start: content never takes the width its texts ask for
  // (X refuses windows wider than 32767 pixels, and one long name asks for more).
  window_id_ = canvas_("create", "window", 0, 0, "-anchor", "nw", "-window", content_.path(), "-width", 1).str();

  scrollregion_cmd_ = Command([this](const std::vector<Obj>&) { _sync_scrollregion(); }, "scroll region");
  width_cmd_ = Command(
      [this](const std::vector<Obj>& args) {
        if (args.empty()) return;
        _sync_content_width(static_cast<int>(args[0].to_int()));
        sync_scrollbar();
      },
      "content width");
  wheel_target_ = tk::WheelTarget(canvas_.path(), [this](int delta) { _on_mousewheel(delta); });

  content_.bind("<Configure>", scrollregion_cmd_);
  // The canvas unmaps content that has shrunk out of the view without resizing it, so no
  // <Configure> comes; the unmap renews the region instead, which brings the view back onto it.
  content_.bind("<Unmap>", scrollregion_cmd_);
  canvas_.bind("<Configure>", width_cmd_, "%w");
}

ScrollableFrame::~ScrollableFrame() = default;

void ScrollableFrame::_sync_scrollregion() {
  if (!canvas_.exists()) return;
  canvas_.configure("-scrollregion", canvas_("bbox", "all"));
  sync_scrollbar();
}

bool ScrollableFrame::scrollbar_shown() const {
  return scrollbar_.exists() && !call("winfo", "manager", scrollbar_.path()).str().empty();
}

void ScrollableFrame::sync_scrollbar() {
  if (bar_ != Bar::WhenNeeded || !canvas_.exists()) return;
  const long long visible = call("winfo", "height", canvas_.path()).to_int();
  if (visible <= 1) return;  // not laid out yet
  const bool needed = call("winfo", "reqheight", content_.path()).to_int() > visible;
  if (needed == scrollbar_shown()) return;
  if (needed) {
    scrollbar_.pack("-side", "right", "-fill", "y", "-before", canvas_.path());
  } else {
    scrollbar_.pack_forget();
    canvas_("yview", "moveto", 0);
  }
}

void ScrollableFrame::_sync_content_width(int width) {
  if (!canvas_.exists()) return;
  canvas_("itemconfigure", window_id_, "-width", width);
}

void ScrollableFrame::see(const Widget& widget) {
  if (!canvas_.exists() || !widget.exists()) return;
  call("update", "idletasks");  // the widget's new size, and the content's
  _sync_scrollregion();
  const long long visible = call("winfo", "height", canvas_.path()).to_int();
  const long long total = call("winfo", "height", content_.path()).to_int();
  if (visible <= 1 || total <= visible) return;
  // With a margin, so that it does not touch the edge; at most the page's own ends.
  constexpr long long kMargin = 12;
  const long long y = call("winfo", "rooty", widget.path()).to_int() - call("winfo", "rooty", content_.path()).to_int();
  const long long top = std::max(0LL, y - kMargin);
  const long long bottom = std::min(total, y + call("winfo", "height", widget.path()).to_int() + kMargin);
  const long long shown = static_cast<long long>(canvas_("yview").elements().at(0).to_double() * total + 0.5);
  long long first = shown;
  if (bottom > first + visible) first = bottom - visible;
  if (top < first) first = top;
  if (first != shown) canvas_("yview", "moveto", static_cast<double>(first) / static_cast<double>(total));
}

void ScrollableFrame::_on_mousewheel(int delta) {
  if (!canvas_.exists()) return;
  const int units = static_cast<int>(-(static_cast<double>(delta) / 120.0));
  if (units != 0) canvas_("yview", "scroll", units, "units");
}

}  // namespace app::ui
