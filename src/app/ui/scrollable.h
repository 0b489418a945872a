#pragma once
// A vertically scrolling container. Screens that can outgrow the window build into
// `content`, never into the outer frame (its area belongs to the canvas and the scrollbar).
//
// The wheel scrolls the innermost frame holding the widget under the pointer (the canvas is
// a wheel target of tk/scrolling.h); tables, lists and texts inside scroll themselves only,
// and fields (comboboxes, spinboxes, entries, ...) never take the wheel: the page scrolls. X11 reports wheel turns as Button-4 /
// Button-5; they scroll like a delta of +120 / -120.

#include <vector>

#include "app/ui/tk/command.h"
#include "app/ui/tk/scrolling.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class ScrollableFrame {
 public:
  // Always: the tabs keep their scroll bar. WhenNeeded: dialogs show it only while the
  // content is taller than the visible area.
  enum class Bar { Always, WhenNeeded };

  // `content_options` are option words for `content` only ({"-padding", 12}); the outer
  // frame gets none. The caller places frame() (pack, grid or a notebook tab).
  explicit ScrollableFrame(const tk::Widget& parent, const std::vector<tk::Obj>& content_options = {},
                           Bar bar = Bar::Always);
  virtual ~ScrollableFrame();
  ScrollableFrame(const ScrollableFrame&) = delete;
  ScrollableFrame& operator=(const ScrollableFrame&) = delete;

  const tk::Widget& frame() const { return frame_; }
  const tk::Widget& content() const { return content_; }
  const tk::Widget& canvas() const { return canvas_; }
  bool scrollbar_shown() const;

  // Scrolls the least that brings `widget`, inside content, wholly into view with a margin of
  // 12 pixels (its top when it is taller than the view): a message that has just appeared
  // below the visible part.
  void see(const tk::Widget& widget);

  // Scrolls by trunc(-delta / 120) units: 120 one unit up, -180 one unit down, 60 nothing.
  void _on_mousewheel(int delta);

 private:
  void _sync_scrollregion();
  void _sync_content_width(int width);
  // With Bar::WhenNeeded: shows or hides the scroll bar for the content's and canvas's heights.
  void sync_scrollbar();

  tk::Widget frame_;
  tk::Widget canvas_;
  tk::Widget scrollbar_;
  Bar bar_;
  tk::Widget content_;
  std::string window_id_;
  tk::Command scrollregion_cmd_;
  tk::Command width_cmd_;
  tk::WheelTarget wheel_target_;
};

}  // namespace app::ui
