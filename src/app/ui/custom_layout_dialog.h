#pragma once
// The custom invoice layout editor: the enable switch, the letterhead image, the six
// show/hide switches, the two margins, a page preview with the draggable brand line, the
// demo bill and the reset. Every change is stored at once as the whole layout (real JSON
// booleans and integers); the marker's drag stores once, on release. Nothing is stored on
// closing.
//
// A letterhead scan can be huge: its upload (copy, decode, scaling for the preview) and the
// demo bill run on worker threads under the busy rule (BusyWorker, print_job.h), and the
// preview decodes a changed letterhead on a worker too, so the window keeps answering. The layout itself is
// written only here, on the GUI thread. An uploaded letterhead waits under a temporary name
// and replaces the stored one only when its outcome is taken here: an upload whose dialog was
// closed meanwhile changes nothing. A demo bill already being drawn is still saved and opened,
// and its outcome shown over the main window.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/custom_layout.h"
#include "app/ui/busy_worker.h"
#include "app/ui/layout_preview.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// The dialog's height on a screen `screen_height` pixels high: 820, but at most the screen
// less 80, so its bottom buttons stay reachable on a laptop screen.
int dialog_height(int screen_height);

// The brand line's box and its default place, in page pixels.
struct BrandLineGeometry {
  int width = 0;
  int height = 0;
  int default_x = 0;
  int default_y = 0;
};

class CustomLayoutDialog {
 public:
  // Measures the brand line first: without a Bengali-capable font it shows an error box over
  // `parent` and opens no window. Otherwise builds the dialog modal over `parent` (transient,
  // local grab) and returns at once; the dialog owns itself and is deleted after its window
  // is destroyed. Returns the dialog (valid until its window is destroyed), or nullptr when
  // it was refused.
  static CustomLayoutDialog* open(const tk::Widget& parent);

  CustomLayoutDialog(const tk::Widget& parent, const BrandLineGeometry& geometry);
  ~CustomLayoutDialog();
  CustomLayoutDialog(const CustomLayoutDialog&) = delete;
  CustomLayoutDialog& operator=(const CustomLayoutDialog&) = delete;

  const tk::Widget& window() const { return top_; }
  const tk::Widget& canvas() const { return canvas_; }
  const custom_layout::CustomLayoutConfig& config() const { return _config; }
  const layout_preview::PreviewBackground& background() const { return background_; }
  // True while an upload or a demo bill is under way (tests).
  bool working() const { return uploading_.running() || tk::is_busy(demo_button_); }
  tk::Obj marker_id() const { return _marker_id; }
  tk::Obj marker_text_id() const { return _marker_text_id; }

  void _redraw_canvas();

 private:
  struct MarginRow {
    std::string key;
    tk::Widget scale;
    std::unique_ptr<tk::StringVar> value_text;
    tk::Command on_change;
  };
  struct Toggle {
    std::string key;
    std::unique_ptr<tk::StringVar> var;
    tk::Command command;
  };

  void _build();
  void _save();
  void _save_enabled();
  void _save_toggle(const std::string& key, const tk::StringVar& var);
  void _build_margin_row(const tk::Widget& parent, const std::string& label, const std::string& config_key);
  void _on_margin_change(MarginRow& row, const std::string& raw_value);
  void _upload_background();
  void _remove_background();
  void _reset_default();
  void _refresh();
  void _on_drag_start(double x, double y);
  void _on_drag_motion(double x, double y);
  void _on_drag_end();
  void _generate_demo();

  tk::Widget heading(const tk::Widget& parent, const std::string& text) const;
  // The marker rectangle's own corners (x0, y0, x1, y1) in preview pixels.
  std::vector<double> marker_coords() const;

  tk::Widget top_;
  std::unique_ptr<ScrollableFrame> scroll_;
  tk::Widget canvas_;
  tk::Widget upload_button_;
  tk::Widget demo_button_;
  layout_preview::PreviewBackground background_{[this] { _redraw_canvas(); }};
  tk::Obj _marker_id;
  tk::Obj _marker_text_id;
  std::pair<double, double> _drag_offset{0.0, 0.0};
  bool dragging_ = false;
  custom_layout::CustomLayoutConfig _config;
  BrandLineGeometry geometry_;

  std::unique_ptr<tk::StringVar> enabled_var_;
  std::unique_ptr<tk::StringVar> bg_status_var_;
  std::vector<Toggle> toggles_;
  std::vector<std::unique_ptr<MarginRow>> margin_rows_;
  tk::Command enabled_cmd_;
  tk::Command upload_cmd_;
  tk::Command remove_cmd_;
  tk::Command press_cmd_;
  tk::Command motion_cmd_;
  tk::Command release_cmd_;
  tk::Command demo_cmd_;
  tk::Command reset_cmd_;
  tk::Command close_cmd_;
  // Declared last: destroyed first, so a late outcome never meets a half-destroyed dialog.
  BusyWorker uploading_;
};

}  // namespace app::ui
