/*
 * Builds the main window, with a header (shop name, sync status, buttons) above a notebook of
 * screens, and keeps it responsive while data is synced. A button or the timer starts a job on a
 * worker thread; the job gets copies of the service functions and hands its progress and result
 * back through tk::post_guarded to a handler that updates the widgets. Sync and refresh share one
 * flag, _sync_in_progress, so neither starts while the other runs, and only the result handlers
 * clear it after a start. Status texts go through sync_status_var_, whose write trace calls
 * fit_status to cut them to the room there is. The timer is started last, once the header and
 * screens exist.
 */
#include "app/ui/app_window.h"

#include <array>
#include <exception>
#include <utility>

#include "app/db/database.h"
#include "app/ui/printer_settings_dialog.h"
#include "app/ui/styles.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::call;
using tk::Command;
using tk::Obj;
using tk::Widget;

namespace {

// Also the fallback shop name when the configuration has no shop_name entry.
constexpr const char* kTitle = "Halvory Tarnlow";
// Widest the company name may be in the header, so that the status and the three buttons keep
// their room at the window's minimum width; a longer name is cut with an ellipsis.
constexpr int kNameMaxWidth = 420;
// Room the progress bar takes beside the status while it shows (its length and padding).
constexpr int kProgressRoom = 108;

// A failed run's text for the header: bounded before it is fitted (it may quote a reply of
// megabytes or thousands of lines), and on one line, so the header keeps its height.
std::string status_line(const std::string& error) { return text::one_line(text::bounded_message(error)); }

// The noun is split where its plural starts to differ: with " expense entr", "y" and "ies", a
// count of 1 gives "1 expense entry" and 3 gives "3 expense entries".
std::string piece(int count, const char* text, const char* one, const char* many) {
  return std::to_string(count) + text + (count == 1 ? one : many);
}

}  // namespace

// Kinds with a zero count are left out, and four zeros give an empty string, which the caller
// takes as "show no dialog". Counts of 2, 0, 1, 0 give "2 customer files, 1 expense entry deleted
// on the web dashboard have been removed here too."
std::string refresh_summary(int removed_customers, int removed_invoices, int removed_expenses,
                            int removed_payments) {
  std::vector<std::string> bits;
  if (removed_customers != 0) bits.push_back(piece(removed_customers, " customer file", "", "s"));
  if (removed_invoices != 0) bits.push_back(piece(removed_invoices, " invoice", "", "s"));
  if (removed_expenses != 0) bits.push_back(piece(removed_expenses, " expense entr", "y", "ies"));
  if (removed_payments != 0) bits.push_back(piece(removed_payments, " payment", "", "s"));
  if (bits.empty()) return {};
  std::string message;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i > 0) message += ", ";
    message += bits[i];
  }
  return message + " deleted on the web dashboard have been removed here too.";
}

AppWindow::AppWindow(AppServices services) : services_(std::move(services)), root_(tk::root()) {
  call("wm", "title", root_.path(), kTitle);
  call("wm", "geometry", root_.path(), "1150x720");
  call("wm", "minsize", root_.path(), 950, 620);
  try {
    call("wm", "iconbitmap", root_.path(), services_.icon_path.string());
  } catch (const std::exception&) {
    // X11 cannot show a Windows icon file; the PNG icons below serve.
  }
  load_icons();
  styles::apply_theme(root_);
  container_ = Widget::create("ttk::frame", root_);
  container_.pack("-fill", "both", "-expand", 1);
  _build_main_app();
}

// An exception leaving a destructor would end the program, so failures are only reported. Without
// a live interpreter there is nothing to cancel or destroy. The pending timer is cancelled because
// its command calls back into this object.
AppWindow::~AppWindow() {
  try {
    if (!tk::interp_alive()) return;
    if (!timer_id_.empty()) call("after", "cancel", timer_id_);
    container_.destroy();  // nothing left to destroy once the window was closed
  } catch (const std::exception& e) {
    tk::report_error("main window", e.what());
  }
}

// All or nothing: either the four images become the window icon and their names are kept, or every
// image made so far is deleted. Tk keeps a photo image until it is deleted by name, so dropping
// the strings alone would leave it allocated.
void AppWindow::load_icons() {
  std::vector<std::string> images;
  try {
    for (const auto& path : services_.icon_png_paths) {
      images.push_back(call("image", "create", "photo", "-file", path.string()).str());
    }
    // Checked before images[3] is read; the throw lands in the catch below, which also deletes the
    // images.
    if (images.size() != 4) throw tk::TclError("four icon images expected");
    call("wm", "iconphoto", root_.path(), "-default", images[0], images[1], images[2], images[3]);
    // Moved only after Tk has accepted the icons, so that on a failure the local list still names
    // what must be deleted.
    _icon_images = std::move(images);
  } catch (const std::exception&) {
    // A missing or unreadable file: no PNG icon at all.
    for (const std::string& image : images) {
      // Each deletion has its own try, so one that fails does not keep the rest from being
      // deleted.
      try {
        call("image", "delete", image);
      } catch (const std::exception&) {
      }
    }
  }
}

void AppWindow::notify_reload(const char* page) const {
  if (services_.on_reload) services_.on_reload(page);
}

void AppWindow::reload_dashboard() {
  if (!dashboard_screen_) return;
  notify_reload("dashboard");
  dashboard_screen_->refresh();
}

// Works from the full text in sync_status_var_, not from what the label shows, so a status cut in
// a narrow window comes back whole when the window grows. It must run again whenever the text, the
// frame's width or the progress bar's presence changes.
void AppWindow::fit_status() {
  if (!sync_status_label_.exists()) return;
  const std::string status = sync_status_var_->get();
  int room = static_cast<int>(call("winfo", "width", sync_status_frame_.path()).to_int());
  // winfo manager is empty while the bar is not packed. A frame 400 px wide leaves 400 px for the
  // text without the bar and 292 px with it.
  if (!call("winfo", "manager", sync_progress_.path()).str().empty()) room -= kProgressRoom;
  // Before the first layout the frame is 1 px wide: show the status whole until it has a size.
  const std::string shown = room <= 1 ? tk::clip_text(status, 200) : tk::fit_width(status, styles::font(9), room);
  // A status that does not fit shows as a link: a click shows the whole text.
  status_cut_ = shown != status;
  sync_status_label_.configure("-text", shown, "-cursor", status_cut_ ? "hand2" : "", "-font",
                               status_cut_ ? tk::list(styles::font_family(), 9, "underline") : styles::font(9));
  // A cut status is repeated in the window title, limited by clip_text; once it fits again the
  // title goes back to base_title_.
  const std::string title = shown == status ? base_title_ : base_title_ + " \u2014 " + tk::clip_text(status, 200);
  // This runs on each resize step, so the title is written only when it differs.
  if (call("wm", "title", root_.path()).str() != title) call("wm", "title", root_.path(), title);
}

void AppWindow::show_whole_status() {
  if (!status_cut_) return;
  tk::show_info(root_, "Sync status", sync_status_var_->get());
}

void AppWindow::_clear() { container_.destroy_children(); }

// The order matters: base_title_, the status variable and the progress bar are all used by
// fit_status, so they must exist before a status is written or the event loop delivers the first
// <Configure>.
void AppWindow::_build_main_app() {
  _clear();
  container_.column_weight(0, 1);
  // The body sits in row 2 and takes all spare height; the header in row 0 keeps its own.
  container_.row_weight(2, 1);

  const Widget header = Widget::create("ttk::frame", container_, "-style", "Header.TFrame", "-padding",
                                       tk::list(16, 10));
  header.grid("-row", 0, "-column", 0, "-sticky", "ew");
  header.column_weight(1, 1);

  // The first database access of the run. A row holding NULL shows an empty name.
  // A synced name shows on one line: its line breaks as blanks.
  const std::string shop_name = text::one_line(database::get_config("shop_name", std::string(kTitle)).value_or(""));

  // Measured with the font the label's style names, so the cut matches what the label draws.
  const std::string shown_name =
      tk::fit_width(shop_name, call("ttk::style", "lookup", "Header.TLabel", "-font"), kNameMaxWidth);
  base_title_ = kTitle;
  if (shown_name != shop_name) base_title_ += " \u2014 " + tk::clip_text(shop_name, 200);
  call("wm", "title", root_.path(), base_title_);
  Widget::create("ttk::label", header, "-text", shown_name, "-style", "Header.TLabel")
      .grid("-row", 0, "-column", 0, "-sticky", "w");

  sync_status_frame_ = Widget::create("ttk::frame", header, "-style", "Header.TFrame");
  sync_status_frame_.grid("-row", 0, "-column", 1, "-sticky", "ew", "-padx", tk::list(12, 12));
  sync_status_var_ = std::make_unique<tk::StringVar>("");
  // The label asks for no width of its own, so the status never pushes the buttons aside; it
  // shows as much of the status as its cell holds.
  sync_status_label_ = Widget::create("ttk::label", sync_status_frame_, "-style", "Header.TLabel", "-font",
                                      styles::font(9), "-width", 1, "-anchor", "e");
  sync_status_label_.pack("-side", "left", "-fill", "x", "-expand", 1);
  status_fit_cmd_ = Command([this](const std::vector<Obj>&) { fit_status(); }, "status fit");
  status_click_cmd_ = Command([this](const std::vector<Obj>&) { show_whole_status(); }, "status details");
  sync_status_label_.bind("<Button-1>", status_click_cmd_);
  sync_status_frame_.bind("<Configure>", status_fit_cmd_);
  sync_status_var_->on_write([this] { fit_status(); });
  // Created but not packed: it stays hidden until _set_sync_progress packs it.
  sync_progress_ = Widget::create("ttk::progressbar", sync_status_frame_, "-mode", "determinate", "-length", 100,
                                  "-maximum", 1);

  // The buttons are given only a command's name, so the Command objects are kept as members.
  printer_cmd_ = Command([this](const std::vector<Obj>&) { _open_printer_settings(); }, "Printer Settings");
  refresh_cmd_ = Command([this](const std::vector<Obj>&) { _refresh_from_server(); }, "Refresh");
  sync_cmd_ = Command([this](const std::vector<Obj>&) { _sync_now(); }, "Sync Now");

  Widget::create("ttk::button", header, "-text", "Printer Settings", "-command", printer_cmd_.name())
      .grid("-row", 0, "-column", 2, "-padx", tk::list(0, 8));
  refresh_button_ = Widget::create("ttk::button", header, "-text", "Refresh", "-command", refresh_cmd_.name());
  refresh_button_.grid("-row", 0, "-column", 3, "-padx", tk::list(0, 8));
  sync_button_ = Widget::create("ttk::button", header, "-text", "Sync Now", "-command", sync_cmd_.name());
  sync_button_.grid("-row", 0, "-column", 4);

  _sync_in_progress = false;

  body_ = Widget::create("ttk::frame", container_);
  body_.grid("-row", 2, "-column", 0, "-sticky", "nsew");
  body_.column_weight(0, 1);
  body_.row_weight(0, 1);

  _show_notebook();
  _start_auto_sync();
}

namespace {

// Makes a screen in `slot`, dropping the one it replaces safely, and returns its page.
template <typename Screen, typename... Args>
Widget make_screen(std::unique_ptr<Screen>& slot, const Args&... args) {
  tk::dispose(std::move(slot));
  slot = std::make_unique<Screen>(args...);
  return slot->frame();
}

}  // namespace

// Every screen is built at once, in tab order, not on the first visit.
void AppWindow::_show_notebook() {
  body_.destroy_children();
  notebook_ = Widget::create("ttk::notebook", body_);
  notebook_.grid("-row", 0, "-column", 0, "-sticky", "nsew");

  // The seven tabs in order: the label, how the screen is made, what a visit reloads.
  struct TabSpec {
    const char* label;
    std::function<Widget()> build;
    std::function<void()> on_visit;
  };
  const TabSpec tab_table[] = {
      {"Customer Files", [this] { return make_screen(customers_screen_, notebook_); },
       [this] {
         // An open customer file stays as it is.
         if (!customers_screen_->list_view_showing()) return;
         notify_reload("customers");
         customers_screen_->_refresh_list();
       }},
      {"Dashboard", [this] { return make_screen(dashboard_screen_, notebook_, services_.totals); },
       [this] { reload_dashboard(); }},
      {"Daily Expenses", [this] { return make_screen(expenses_screen_, notebook_); },
       [this] {
         notify_reload("expenses");
         expenses_screen_->_refresh();
       }},
      {"Services", [this] { return make_screen(services_screen_, notebook_); }, nullptr},
      {"Monthly Report", [this] { return make_screen(reports_screen_, notebook_); }, nullptr},
      {"Settings", [this] { return make_screen(settings_screen_, notebook_); },
       [this] {
         notify_reload("settings");
         settings_screen_->refresh();
       }},
      {"Backup", [this] { return make_screen(backup_screen_, notebook_); }, nullptr},
  };
  tabs_.clear();
  for (const TabSpec& tab : tab_table) {
    const Widget page = tab.build();
    notebook_("add", page.path(), "-text", tab.label);
    // The page's window path is the key, since that is what the notebook's select returns. The
    // visit function is copied because the table is local to this method.
    tabs_.push_back({page.path(), tab.on_visit});
  }

  tab_changed_cmd_ = Command([this](const std::vector<Obj>&) { _on_tab_changed(); }, "tab change");
  notebook_.bind("<<NotebookTabChanged>>", tab_changed_cmd_);
  // A ttk notebook selects the first tab added to it and reports that as a tab change. The flag
  // lets _on_tab_changed skip this report, as the page has only just been built.
  first_page_report_pending_ = true;
}

// The first report uses up the flag whichever page it finds. If the user is already on Dashboard
// by then, the page differs from the first tab and the change counts as a normal visit.
void AppWindow::_on_tab_changed() {
  const std::string selected = notebook_("select").str();
  if (std::exchange(first_page_report_pending_, false) && !tabs_.empty() &&
      selected == tabs_.front().page) {
    return;
  }
  for (const Tab& tab : tabs_) {
    if (tab.page == selected) {
      // Empty for tabs that reload nothing on a visit, such as Services and Backup.
      if (tab.on_visit) tab.on_visit();
      return;
    }
  }
}

void AppWindow::_open_printer_settings() { PrinterSettingsDialog::open(root_); }

// Tk's after runs its script once, so each tick has to set the next one.
void AppWindow::_start_auto_sync() {
  tick_cmd_ = Command([this](const std::vector<Obj>&) { _auto_sync_tick(); }, "auto sync");
  timer_id_ = call("after", services_.auto_sync_interval_ms, tick_cmd_.name()).str();
}

void AppWindow::_auto_sync_tick() {
  try {
    _sync_now(true);
  } catch (const std::exception& e) {
    // The timer must keep running whatever this tick met.
    tk::report_error("auto sync", e.what());
  }
  // _sync_now only starts the worker, so the interval is counted from the start of a sync, not its
  // end. A tick that comes while a sync or refresh still runs starts nothing and just waits for
  // the next.
  timer_id_ = call("after", services_.auto_sync_interval_ms, tick_cmd_.name()).str();
}

// A silent run, started by the timer, shows no "Syncing..." and leaves the status text alone on
// failure; a success is shown either way.
void AppWindow::_sync_now(bool silent) {
  if (_sync_in_progress) return;
  // Only this button is disabled. A click on Refresh meanwhile is stopped by the same flag in
  // _refresh_from_server.
  _sync_in_progress = true;
  sync_button_.configure("-state", "disabled");
  if (!silent) sync_status_var_->set("Syncing...");

  // The window may be gone before the worker ends, so each posted call carries this token for
  // post_guarded to check. The worker itself uses no member through `this`; only the posted
  // functions do.
  const std::weak_ptr<char> alive = alive_.watch();
  ProgressFn on_progress = [this, alive](int done, int total) {
    tk::post_guarded(alive, [this, done, total] { _set_sync_progress(done, total); });
  };
  auto job = [this, alive, silent, on_progress, sync = services_.sync_now] {
    SyncOutcome result;
    try {
      // An empty service becomes an ordinary failure through the catch below: result keeps ok =
      // false and no error text, which the handler shows as "Sync failed".
      if (!sync) throw std::runtime_error("no sync service");
      result = sync(on_progress);
    } catch (const std::exception& e) {
      tk::report_error("sync worker", e.what());
    } catch (...) {
      tk::report_error("sync worker", "unknown exception");
    }
    // Posted after success and failure alike, because the handler is what clears the flag and
    // enables the button again.
    tk::post_guarded(alive, [this, result, silent] { _handle_sync_result(result, silent); });
  };
  try {
    services_.start_worker(std::move(job));
  } catch (const std::exception& e) {
    tk::report_error("sync", std::string("cannot start a worker: ") + e.what());
    // With no worker nobody would post a result, so the failure is handled here directly.
    _handle_sync_result(SyncOutcome{}, silent);
  }
}

// A total of zero or less hides the bar; otherwise 10 of 40 fills a quarter of it. The status is
// refitted both ways because the bar takes room from it.
void AppWindow::_set_sync_progress(int done, int total) {
  if (total <= 0) {
    sync_progress_.pack_forget();
    fit_status();
    return;
  }
  sync_progress_.pack("-side", "left", "-padx", tk::list(8, 0));
  sync_progress_.configure("-maximum", total, "-value", done);
  fit_status();
}

void AppWindow::_handle_sync_result(const SyncOutcome& result, bool silent) {
  _sync_in_progress = false;
  sync_button_.configure("-state", "normal");
  sync_progress_.pack_forget();
  // A silent failure writes no status, so the write trace would not give the text back the room
  // the bar had taken.
  fit_status();
  if (result.ok) {
    sync_status_var_->set("Last synced: just now");
    reload_dashboard();
  } else if (!silent) {
    sync_status_var_->set(result.error && !result.error->empty() ? status_line(*result.error) : "Sync failed");
  }
}

// Runs the four passes one after another on one worker and stops at the first that throws: later
// passes do not run, while what earlier ones removed stays removed.
void AppWindow::_refresh_from_server() {
  if (_sync_in_progress) return;
  _sync_in_progress = true;
  refresh_button_.configure("-state", "disabled");
  sync_status_var_->set("Refreshing...");

  const std::weak_ptr<char> alive = alive_.watch();
  // The functions are copied here so that the worker does not read services_. Their order must
  // match the parameters of _handle_refresh_result.
  const std::array<std::function<int()>, 4> passes = {services_.reconcile_customers, services_.reconcile_invoices,
                                                      services_.reconcile_expenses, services_.reconcile_payments};
  auto job = [this, alive, passes] {
    std::array<int, 4> counts{};
    std::optional<std::string> error;
    try {
      for (std::size_t i = 0; i < passes.size(); ++i) {
        if (!passes[i]) throw std::runtime_error("no reconciliation service");
        counts[i] = passes[i]();
      }
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Unexpected error";
    }
    // On an error the counts are not read.
    tk::post_guarded(alive, [this, counts, error] {
      _handle_refresh_result(counts[0], counts[1], counts[2], counts[3], error);
    });
  };
  try {
    services_.start_worker(std::move(job));
  } catch (const std::exception& e) {
    _handle_refresh_result(0, 0, 0, 0, std::string("Could not start the refresh: ") + e.what());
  }
}

void AppWindow::_handle_refresh_result(int removed_customers, int removed_invoices, int removed_expenses,
                                       int removed_payments, const std::optional<std::string>& error) {
  // Restored before the reloads and dialogs, so an exception from one of them cannot leave sync
  // and refresh blocked.
  _sync_in_progress = false;
  refresh_button_.configure("-state", "normal");
  if (error) {
    sync_status_var_->set("Refresh failed");
    tk::show_error(root_, "Refresh failed", *error);
    return;
  }
  sync_status_var_->set("Refreshed");
  reload_dashboard();
  if (customers_screen_) {
    notify_reload("customers");
    customers_screen_->refresh_current();
  }
  if (expenses_screen_) {
    notify_reload("expenses");
    expenses_screen_->_refresh();
  }
  if (settings_screen_) {
    notify_reload("settings");
    settings_screen_->refresh();
  }
  const std::string summary =
      refresh_summary(removed_customers, removed_invoices, removed_expenses, removed_payments);
  // Shown last, when the screens behind the dialog have already been reloaded.
  if (!summary.empty()) tk::show_info(root_, "Refreshed", summary);
}

}  // namespace app::ui
