/*
 * Builds a modal editor for the printed invoice's letterhead, visible parts, margins and
 * "Generated by" position, with a scaled page preview. `_config` is the state the handlers share:
 * an edit changes it, stores it through `_save` at once and, where the preview is affected,
 * redraws the canvas from it. There is no separate apply step, so closing the window discards no
 * finished edit. Positions and margins are kept in page pixels and converted by `preview::SCALE`
 * or the guide helpers for drawing. Loading an image and printing the demo run on workers, and
 * their outcomes return to the GUI thread.
 */
#include "app/ui/custom_layout_dialog.h"

#include <algorithm>
#include <exception>

#include "app/printing/invoice.h"
#include "app/ui/print_job.h"
#include "app/ui/styles.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/file_dialogs.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/placement.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/file_io.h"

namespace app::ui {

using tk::Command;
using tk::Obj;
using tk::Widget;
namespace preview = layout_preview;

namespace {

constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 820;
constexpr int MIN_WIDTH = 560;
constexpr int MIN_HEIGHT = 640;
constexpr int kIntroWrap = 580;  // the width texts wrap to in the dialog
// Room left on the screen for the task bar and the title bar, so the bottom buttons stay
// reachable on a laptop screen.
constexpr int SCREEN_RESERVE = 80;

const char* const INTRO =
    "Print invoices on your own letterhead instead of the app's own header/footer — upload an image "
    "(e.g. a scanned or designed page with your logo and office addresses already on it), turn off "
    "whichever pieces below would otherwise duplicate what's on it, and set margins so the invoice's "
    "own content starts and ends clear of what's already printed.";

// Pairs a tick's label with the layout key it edits. `_build` makes one check button per entry, in
// table order, so another boolean setting needs just a new row here and a default in the layout.
struct ToggleSpec {
  const char* text;
  const char* key;
};
const ToggleSpec TOGGLES[] = {
    {"Logo", "show_logo"},
    {"Company Name", "show_company_name"},
    {"Address / Phone / Email / Website", "show_contact"},
    {"Payment Account Details", "show_bank_details"},
    {"Line under the header", "show_header_rule"},
    {"Line above the footer", "show_footer_rule"},
};

// How a stored value shows on a check button: JSON's own truth, texts and numbers as Python
// would read them.
bool truthy(const custom_layout::CustomLayoutConfig& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.is_null() && !value.empty();
}

// These texts match the check buttons' `-onvalue` and `-offvalue`, and the comparisons with "1" in
// the save handlers. The three places have to change together.
const char* check_value(bool on) { return on ? "1" : "0"; }

// The stored background path when it is a non-empty text.
std::optional<std::string> background_path(const custom_layout::CustomLayoutConfig& config) {
  const auto it = config.find("background_image_path");
  if (it == config.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A 768-pixel screen gives min(820, 688) = 688, and a 1080-pixel one gives the full 820. The floor
// of 200 keeps a usable window on a tiny or misreported screen: 250 would leave 170 and yields
// 200.
int dialog_height(int screen_height) {
  return std::max(200, std::min(WINDOW_HEIGHT, screen_height - SCREEN_RESERVE));
}

// Measures the brand line before creating a window, so a failure there ends in a message and a
// null return. On success `keep_until_destroyed` ties the dialog's lifetime to its window; the
// returned pointer is borrowed and must not be used after the window is destroyed.
CustomLayoutDialog* CustomLayoutDialog::open(const Widget& parent) {
  BrandLineGeometry geometry;
  try {
    const custom_layout::GeneratedByGeometry measured = custom_layout::_generated_by_geometry();
    geometry.width = measured.width;
    geometry.height = measured.height;
    // Ties both coordinates to the geometry's own fields. They serve as the marker's place as long
    // as the layout stores no position.
    std::tie(geometry.default_x, geometry.default_y) = custom_layout::default_position_for(measured.width);
  } catch (const std::exception& e) {
    // No window yet: nothing is left holding the grab.
    tk::show_error(parent, "Error", e.what());
    return nullptr;
  }
  auto dialog = std::make_shared<CustomLayoutDialog>(parent, geometry);
  tk::keep_until_destroyed(dialog->window(), dialog);
  return dialog.get();
}

CustomLayoutDialog::CustomLayoutDialog(const Widget& parent, const BrandLineGeometry& geometry)
    : geometry_(geometry) {
  top_ = Widget::create("toplevel", parent);
  tk::call("wm", "title", top_.path(), "Custom Invoice Layout");
  const int screen_height = static_cast<int>(tk::call("winfo", "screenheight", top_.path()).to_int());
  const int height = dialog_height(screen_height);
  tk::center_over(top_, tk::call("winfo", "toplevel", parent.path()).str(), WINDOW_WIDTH, height);
  // The minimum may not exceed the height just chosen: a 600-pixel screen opens the dialog at 520,
  // so 520 replaces the usual 640.
  tk::call("wm", "minsize", top_.path(), MIN_WIDTH, std::min(MIN_HEIGHT, height));
  tk::call("wm", "transient", top_.path(), tk::call("winfo", "toplevel", parent.path()));
  // The grab sends the application's input to this window until it is destroyed, so the screens
  // behind it cannot be used while the layout is being edited.
  tk::call("grab", "set", top_.path());

  // Has to come before `_build`, which takes the first value of its ticks, margins and preview
  // from `_config`.
  _config = custom_layout::get_custom_layout();
  _build();
}

CustomLayoutDialog::~CustomLayoutDialog() = default;

Widget CustomLayoutDialog::heading(const Widget& parent, const std::string& text) const {
  return Widget::create("ttk::label", parent, "-text", text, "-font", styles::font(11, true));
}

void CustomLayoutDialog::_build() {
  // The rows, the bottom buttons included, go into the scrolled content, so they stay reachable
  // when `dialog_height` gives less room than they need.
  scroll_ = std::make_unique<ScrollableFrame>(top_, std::vector<tk::Obj>{}, ScrollableFrame::Bar::WhenNeeded);
  scroll_->frame().pack("-fill", "both", "-expand", 1);
  const Widget body = Widget::create("ttk::frame", scroll_->content(), "-padding", 16);
  body.pack("-fill", "both", "-expand", 1);

  Widget::create("ttk::label", body, "-text", INTRO, "-style", "Muted.TLabel", "-wraplength", kIntroWrap, "-justify",
                 "left")
      .pack("-anchor", "w", "-pady", tk::list(0, 10));

  // If the key were missing, `operator[]` would add it as null, which `truthy` turns into an
  // unticked box.
  enabled_var_ = std::make_unique<tk::StringVar>(check_value(truthy(_config["enabled"])));
  enabled_cmd_ = Command([this](const std::vector<Obj>&) { _save_enabled(); }, "layout enabled");
  Widget::create("ttk::checkbutton", body, "-text", "Use a custom layout for printed invoices", "-variable",
                 enabled_var_->name(), "-onvalue", 1, "-offvalue", 0, "-command", enabled_cmd_.name())
      .pack("-anchor", "w", "-pady", tk::list(0, 10));

  heading(body, "Background Image").pack("-anchor", "w");
  bg_status_var_ = std::make_unique<tk::StringVar>();
  Widget::create("ttk::label", body, "-textvariable", bg_status_var_->name(), "-style", "Muted.TLabel")
      .pack("-anchor", "w", "-pady", tk::list(2, 4));
  const Widget bg_buttons = Widget::create("ttk::frame", body);
  bg_buttons.pack("-anchor", "w", "-pady", tk::list(0, 12));
  upload_cmd_ = Command([this](const std::vector<Obj>&) { _upload_background(); }, "upload background");
  remove_cmd_ = Command([this](const std::vector<Obj>&) { _remove_background(); }, "remove background");
  upload_button_ = Widget::create("ttk::button", bg_buttons, "-text", "Upload Image...", "-style", "Brand.TButton",
                                  "-command", upload_cmd_.name());
  upload_button_.pack("-side", "left");
  Widget::create("ttk::button", bg_buttons, "-text", "Remove Image", "-command", remove_cmd_.name())
      .pack("-side", "left", "-padx", tk::list(8, 0));

  heading(body, "Show on the printed invoice").pack("-anchor", "w", "-pady", tk::list(0, 2));
  toggles_.reserve(std::size(TOGGLES));
  // The handler captures a pointer to the heap-allocated variable, not to the `Toggle`, so it
  // stays valid even if the vector moves its elements. The key is copied into the handler for the
  // same reason.
  for (const ToggleSpec& toggle_def : TOGGLES) {
    Toggle& toggle = toggles_.emplace_back();
    toggle.key = toggle_def.key;
    toggle.var = std::make_unique<tk::StringVar>(check_value(truthy(_config[toggle_def.key])));
    const std::string key = toggle_def.key;
    const tk::StringVar* var = toggle.var.get();
    toggle.command = Command([this, key, var](const std::vector<Obj>&) { _save_toggle(key, *var); }, "layout toggle");
    Widget::create("ttk::checkbutton", body, "-text", toggle_def.text, "-variable", toggle.var->name(), "-onvalue", 1,
                   "-offvalue", 0, "-command", toggle.command.name())
        .pack("-anchor", "w");
  }

  heading(body, "Margins (in px, on a 1240×1754 page)").pack("-anchor", "w", "-pady", tk::list(12, 0));
  _build_margin_row(body, "Top margin", "top_margin_px");
  _build_margin_row(body, "Bottom margin", "bottom_margin_px");

  heading(body, "Page Preview — drag \"Generated by\" to reposition it")
      .pack("-anchor", "w", "-pady", tk::list(12, 4));
  // The preview is drawn from _refresh below; it must not exist while the margin rows set
  // their first values.
  canvas_ = Widget::create("canvas", body, "-width", preview::PREVIEW_WIDTH, "-height", preview::PREVIEW_HEIGHT,
                           "-background", "white", "-highlightthickness", 1, "-highlightcolor", "#999999",
                           "-highlightbackground", "#999999");
  canvas_.pack("-anchor", "w");
  // Tk passes the event's `%x %y` as arguments, relative to the canvas. The canvas itself is not
  // scrolled, so they can be compared directly with item coordinates. The size check guards the
  // indexing.
  press_cmd_ = Command(
      [this](const std::vector<Obj>& args) {
        if (args.size() >= 2) _on_drag_start(args[0].to_double(), args[1].to_double());
      },
      "marker press");
  motion_cmd_ = Command(
      [this](const std::vector<Obj>& args) {
        if (args.size() >= 2) _on_drag_motion(args[0].to_double(), args[1].to_double());
      },
      "marker motion");
  release_cmd_ = Command([this](const std::vector<Obj>&) { _on_drag_end(); }, "marker release");
  canvas_.bind("<ButtonPress-1>", press_cmd_, "%x %y");
  canvas_.bind("<B1-Motion>", motion_cmd_, "%x %y");
  canvas_.bind("<ButtonRelease-1>", release_cmd_);

  const Widget buttons = Widget::create("ttk::frame", body);
  buttons.pack("-fill", "x", "-pady", tk::list(14, 0));
  demo_cmd_ = Command([this](const std::vector<Obj>&) { _generate_demo(); }, "demo invoice");
  reset_cmd_ = Command([this](const std::vector<Obj>&) { _reset_default(); }, "reset layout");
  const std::string path = top_.path();
  // Captures the window's path instead of `this`, because destroying the window is also what
  // releases the dialog.
  close_cmd_ = Command([path](const std::vector<Obj>&) { Widget(path).destroy(); }, "close layout editor");
  demo_button_ = Widget::create("ttk::button", buttons, "-text", "Generate Demo Invoice", "-style",
                                "Brand.TButton", "-command", demo_cmd_.name());
  demo_button_.pack("-side", "left");
  Widget::create("ttk::button", buttons, "-text", "Reset to Default", "-command", reset_cmd_.name())
      .pack("-side", "left", "-padx", tk::list(8, 0));
  Widget::create("ttk::button", buttons, "-text", "Close", "-command", close_cmd_.name()).pack("-side", "right");

  // Comes last, since it fills the status text and draws on the canvas, both of which have to
  // exist by now.
  _refresh();
}

// Stores the whole layout, not just the changed key, so `_config` has to hold every setting that
// should survive.
void CustomLayoutDialog::_save() { custom_layout::set_custom_layout(_config); }

// Tk updates a check button's variable before running its command, so the variable already holds
// the new state here.
void CustomLayoutDialog::_save_enabled() {
  _config["enabled"] = enabled_var_->get() == "1";
  _save();
}

void CustomLayoutDialog::_save_toggle(const std::string& key, const tk::StringVar& var) {
  _config[key] = var.get() == "1";
  _save();
}

void CustomLayoutDialog::_build_margin_row(const Widget& parent, const std::string& label,
                                           const std::string& config_key) {
  const Widget row = Widget::create("ttk::frame", parent);
  row.pack("-fill", "x", "-pady", tk::list(4, 0));
  Widget::create("ttk::label", row, "-text", label, "-width", 14).pack("-side", "left");

  // A margin that is not a number opens at its default; the scale clamps it to its range.
  const int fallback =
      config_key == "top_margin_px" ? custom_layout::DEFAULT_TOP_MARGIN_PX : custom_layout::DEFAULT_BOTTOM_MARGIN_PX;
  const double stored = preview::stored_margin(_config, config_key.c_str(), fallback);

  auto margin = std::make_unique<MarginRow>();
  // The scale's handler keeps this pointer. It stays valid when the row is moved into
  // `margin_rows_`, because only the owning `unique_ptr` moves, not the row it points to.
  MarginRow* m = margin.get();
  m->key = config_key;
  m->value_text = std::make_unique<tk::StringVar>(std::to_string(preview::margin_px(stored)));
  m->on_change = Command(
      [this, m](const std::vector<Obj>& args) {
        if (!args.empty()) _on_margin_change(*m, args[0].str());
      },
      "margin scale");
  m->scale = Widget::create("ttk::scale", row, "-from", preview::MARGIN_MIN, "-to", preview::MARGIN_MAX,
                            "-orient", "horizontal", "-command", m->on_change.name());
  m->scale.pack("-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::list(4, 8));
  margin_rows_.push_back(std::move(margin));
  // Setting the scale runs its command: the row shows and stores the (clamped, rounded) value.
  m->scale("set", stored);
  Widget::create("ttk::label", row, "-textvariable", m->value_text->name(), "-width", 4).pack("-side", "left");
}

// Runs for each step of a slider drag and for a `set` from code. The scale reports fractional
// values, so the number is made whole first and the same integer is shown, stored and drawn.
// Called while the rows are being built, it stores the value but draws nothing, as the canvas does
// not exist yet.
void CustomLayoutDialog::_on_margin_change(MarginRow& row, const std::string& raw_value) {
  const int px = preview::margin_px(Obj(raw_value).to_double());
  row.value_text->set(std::to_string(px));
  _config[row.key] = px;
  _save();
  _redraw_canvas();
}

// Asks for a file, then splits the work in two. The worker stages a copy and prepares its preview,
// touching neither widgets nor `_config`; the returned function puts the copy in place and updates
// both. A cancelled file choice leaves everything as it was.
void CustomLayoutDialog::_upload_background() {
  tk::FileDialogOptions options;
  options.title = "Choose a background/letterhead image";
  options.filetypes = {{"Image files", {"*.png", "*.jpg", "*.jpeg"}}};
  const std::optional<std::string> chosen = tk::ask_open_file(top_, options);
  if (!chosen || chosen->empty()) return;
  // Copying, decoding and scaling a large scan takes seconds: a worker does it under the busy
  // rule. The copy stays under a temporary name until the outcome is taken here, on the GUI
  // thread, the layout's only writer: a dialog closed meanwhile drops it, and the letterhead
  // bills print with stays the one stored.
  uploading_.start(upload_button_, [this, source = *chosen](const std::atomic<bool>& cancelled) {
    // Held by `shared_ptr` because the returned `std::function` must be copyable, and every copy
    // has to refer to the same staged file.
    std::shared_ptr<file_io::StagedFile> staged;
    std::optional<std::string> failure;
    preview::PreparedPreview prepared;
    try {
      staged = custom_layout::stage_background_image(source, &cancelled);
      if (staged) prepared = preview::prepare_preview(staged->temp_path().string());
    } catch (const std::exception& e) {
      // Kept as text so that the GUI thread can show it under this dialog's own title. Left to
      // escape, it would be reported by the general handler instead.
      failure = e.what();
    }
    return BusyWorker::Done([this, staged, failure, prepared = std::move(prepared)]() mutable {
      // Tested before `staged`, because a throw while staging also leaves `staged` null and would
      // be mistaken for a wrong file type. If preparing the preview failed, the staged copy exists
      // but is not placed.
      if (failure) return tk::show_error(top_, "Failed to save", *failure);
      if (!staged) return tk::show_error(top_, "Invalid file", "Choose a PNG or JPG image.");
      try {
        // Placing the file comes before the layout is changed: if it throws, `_config` and the
        // stored layout still name the previous image.
        staged->place();
      } catch (const std::exception& e) {
        return tk::show_error(top_, "Failed to save", e.what());
      }
      _config["background_image_path"] = staged->target().string();
      _save();
      // The preview was prepared from the temporary file, but `_redraw_canvas` asks for the photo
      // by the path in `_config`, so the two have to agree before `adopt`.
      prepared.path = staged->target().string();  // the rename keeps the time it was written
      background_.adopt(prepared);
      _refresh();
    });
  });
}

void CustomLayoutDialog::_remove_background() {
  try {
    custom_layout::remove_background_image();
  } catch (const std::exception& e) {
    tk::show_error(top_, "Failed to save", e.what());
    return;
  }
  // The removal changes the stored layout itself, so the working copy is read again; a later
  // `_save` from the old one would bring the removed path back. Edits are stored as they are made,
  // so rereading does not lose them.
  _config = custom_layout::get_custom_layout();
  _refresh();
}

void CustomLayoutDialog::_reset_default() {
  if (!tk::ask_yes_no(top_, "Confirm",
                      "Reset all custom layout settings to their defaults? Your uploaded image stays, if you have "
                      "one.")) {
    return;
  }
  // The iterator points into `_config`, so its value has to be copied into `reset` before
  // `_config` is replaced.
  const auto kept = _config.find("background_image_path");
  custom_layout::CustomLayoutConfig reset = custom_layout::default_layout();
  if (kept != _config.end()) reset["background_image_path"] = *kept;
  _config = std::move(reset);
  _save();

  // Setting a variable from code does not run the check button's command, so these lines only
  // update the display; the defaults were stored above.
  enabled_var_->set(check_value(truthy(_config["enabled"])));
  for (Toggle& toggle : toggles_) toggle.var->set(check_value(truthy(_config[toggle.key])));
  for (const auto& row : margin_rows_) {
    // Relies on `default_layout` giving a number for both margins, since `get<int>` throws on null
    // or text. Setting the scale then runs `_on_margin_change`, which stores and draws the same
    // value again.
    const int px = _config[row->key].get<int>();
    row->value_text->set(std::to_string(px));
    row->scale("set", px);
  }
  _refresh();
}

// Brings the path text and the preview in line with `_config`. The ticks and sliders are not
// touched, so code that replaces those settings has to update them itself, as `_reset_default`
// does.
void CustomLayoutDialog::_refresh() {
  const std::optional<std::string> path = background_path(_config);
  // A long path wraps between its folders, within the intro's width.
  bg_status_var_->set(path ? tk::wrap_at_breaks("Current: " + *path, styles::font(10), kIntroWrap) : "Not set.");
  _redraw_canvas();
}

void CustomLayoutDialog::_redraw_canvas() {
  // Not built yet, or the window has closed and a letterhead decode ended before the
  // editor's own clean-up.
  if (!canvas_.exists()) return;
  // Starts from an empty canvas, so the order below is the stacking order: image, guides, marker.
  // The marker must come last to stay visible and be the item found under the pointer.
  canvas_("delete", "all");

  if (const auto photo = background_.photo_for(background_path(_config))) {
    canvas_("create", "image", 0, 0, "-anchor", "nw", "-image", *photo);
  }

  const double top_y =
      preview::top_guide_y(preview::stored_margin(_config, "top_margin_px", custom_layout::DEFAULT_TOP_MARGIN_PX));
  const double bottom_y = preview::bottom_guide_y(
      preview::stored_margin(_config, "bottom_margin_px", custom_layout::DEFAULT_BOTTOM_MARGIN_PX));
  for (const double y : {top_y, bottom_y}) {
    canvas_("create", "line", 0, y, preview::PREVIEW_WIDTH, y, "-fill", "#2563eb", "-dash", tk::list(4, 2), "-tags",
            "guide");
  }

  double gx = geometry_.default_x;
  double gy = geometry_.default_y;
  if (const auto stored = preview::stored_position(_config)) std::tie(gx, gy) = *stored;
  const double px = gx * preview::SCALE;
  const double py = gy * preview::SCALE;
  const double pw = geometry_.width * preview::SCALE;
  const double ph = geometry_.height * preview::SCALE;
  // Deleting the items made the old ids useless, so both are recorded anew at each redraw.
  // Rectangle and caption share the "marker" tag, which lets a press on either one start a drag.
  _marker_id = canvas_("create", "rectangle", px, py, px + pw, py + ph, "-fill", "#fef08a", "-outline", "#ca8a04",
                       "-tags", "marker");
  _marker_text_id = canvas_("create", "text", px + pw / 2, py + ph / 2, "-text", "Generated by...", "-font",
                            styles::font(7), "-tags", "marker");
}

std::vector<double> CustomLayoutDialog::marker_coords() const {
  std::vector<double> out;
  for (const Obj& v : canvas_("coords", _marker_id).elements()) out.push_back(v.to_double());
  return out;
}

// The marker's place is read from the rectangle's own corners, never from its bounding box:
// the box includes the outline, and taking it would move the stored position a little up and
// to the left at every release.
void CustomLayoutDialog::_on_drag_start(double x, double y) {
  const std::vector<Obj> current = canvas_("find", "withtag", "current").elements();
  if (current.empty()) return;
  const std::vector<std::string> tags = tk::strings(canvas_("gettags", current.front()));
  if (std::find(tags.begin(), tags.end(), "marker") == tags.end()) return;
  const std::vector<double> c = marker_coords();
  if (c.size() < 4) return;
  // Remembers where the marker was gripped, so it does not jump to the pointer. A press at (110,
  // 205) on a marker at (100, 200) keeps (10, 5); moving to (150, 230) then puts its corner at
  // (140, 225).
  _drag_offset = {x - c[0], y - c[1]};
  dragging_ = true;
}

void CustomLayoutDialog::_on_drag_motion(double x, double y) {
  if (!dragging_) return;
  const std::vector<double> c = marker_coords();
  if (c.size() < 4) return;
  const double w = c[2] - c[0];
  const double h = c[3] - c[1];
  // Keeps the whole marker on the page. With a grip offset of 10, a pointer at x = 3 gives -7,
  // which becomes 0. The outer `max` wins if the marker is larger than the page, pinning it to the
  // left or top edge.
  const double new_x = std::max(0.0, std::min(x - _drag_offset.first, preview::PREVIEW_WIDTH - w));
  const double new_y = std::max(0.0, std::min(y - _drag_offset.second, preview::PREVIEW_HEIGHT - h));
  // Moves just the two canvas items; `_config` is written at release, so a drag does not store the
  // layout at every step.
  canvas_("coords", _marker_id, new_x, new_y, new_x + w, new_y + h);
  canvas_("coords", _marker_text_id, new_x + w / 2, new_y + h / 2);
}

// A release that ends no marker drag is ignored. A plain click on the marker does count as one,
// and stores its present place as an explicit position.
void CustomLayoutDialog::_on_drag_end() {
  if (!dragging_) return;
  dragging_ = false;
  const std::vector<double> c = marker_coords();
  if (c.size() < 4) return;
  // Dividing by `SCALE` turns preview pixels back into page pixels. The position is then clamped
  // against the page-size marker, and the redraw shows the stored result instead of the raw drop
  // point.
  const auto [x, y] = custom_layout::clamp_position_for(c[0] / preview::SCALE, c[1] / preview::SCALE,
                                                        geometry_.width, geometry_.height);
  _config["generated_by_x"] = x;
  _config["generated_by_y"] = y;
  _save();
  _redraw_canvas();
}

// Prints with the current `_config`, taken at the moment of the click; edits made while the demo
// is being drawn do not reach it.
void CustomLayoutDialog::_generate_demo() {
  // The settings are read here; drawing a bill on a big letterhead takes seconds, so the
  // print runs on a worker under the busy rule. Its outcome is shown even when the dialog was
  // closed meanwhile (then over the main window).
  printing::InvoiceArgs args = preview::demo_invoice_args(_config);
  args.open_after = false;
  // Neither function captures `this`: the first owns its arguments and the second is handed the
  // parent for its message, so both can run after the dialog is gone.
  start_print(demo_button_, top_, [args = std::move(args)] { return printing::print_invoice(args); },
              [](const printing::PrintResult& result, const tk::Widget& parent) {
                if (result.ok) {
                  tk::show_info(parent, "Demo generated", "Demo invoice saved:\n" + result.saved_path.value_or(""));
                } else {
                  const std::string error = result.error.value_or("");
                  // An absent error and an empty one are treated alike, so the message box is not
                  // left blank.
                  tk::show_error(parent, "Failed to generate demo", error.empty() ? "Unknown error" : error);
                }
              });
}

}  // namespace app::ui
