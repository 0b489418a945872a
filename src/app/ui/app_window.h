#pragma once
// The main window: a header (company name, sync status and progress, "Printer Settings",
// "Refresh", "Sync Now") over a notebook of seven tabs; the automatic sync timer, the sync and
// refresh workers and the reloads after a tab change, a sync and a refresh.
//
// Threads: everything here runs on the GUI thread except the worker jobs, which call only the
// injected sync services and hand their progress and results back through tk::post. Only the
// GUI thread reads or writes _sync_in_progress; one run (sync or refresh) at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/app_services.h"
#include "app/ui/backup_screen.h"
#include "app/ui/customers_screen.h"
#include "app/ui/dashboard_screen.h"
#include "app/ui/expenses_screen.h"
#include "app/ui/reports_screen.h"
#include "app/ui/services_screen.h"
#include "app/ui/settings_screen.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// The information text after a Refresh that removed something; "" when all counts are 0.
std::string refresh_summary(int removed_customers, int removed_invoices, int removed_expenses,
                            int removed_payments);

class AppWindow {
 public:
  // Builds the whole window in the root of the live tk::Session; the first database access is
  // the read of shop_name. Errors propagate (start-up fails).
  explicit AppWindow(AppServices services);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  void _clear();
  void _build_main_app();
  void _show_notebook();
  void _on_tab_changed();
  void _open_printer_settings();

  void _start_auto_sync();
  void _auto_sync_tick();
  void _sync_now(bool silent = false);
  void _set_sync_progress(int done, int total);
  void _handle_sync_result(const SyncOutcome& result, bool silent = false);
  void _refresh_from_server();
  void _handle_refresh_result(int removed_customers, int removed_invoices, int removed_expenses,
                              int removed_payments = 0,
                              const std::optional<std::string>& error = std::nullopt);

  // Read access for the program and tests.
  bool sync_in_progress() const { return _sync_in_progress; }
  std::size_t icon_image_count() const { return _icon_images.size(); }
  const tk::StringVar& sync_status_var() const { return *sync_status_var_; }
  const tk::Widget& sync_progress() const { return sync_progress_; }
  const tk::Widget& sync_status_label() const { return sync_status_label_; }
  // True while the header shows the status cut to its room; a click on it then shows the whole
  // text in a box (show_whole_status).
  bool status_cut() const { return status_cut_; }
  void show_whole_status();
  const tk::Widget& sync_button() const { return sync_button_; }
  const tk::Widget& refresh_button() const { return refresh_button_; }
  const tk::Widget& notebook() const { return notebook_; }
  CustomersScreen* customers_screen() const { return customers_screen_.get(); }
  DashboardScreen* dashboard_screen() const { return dashboard_screen_.get(); }
  ExpensesScreen* expenses_screen() const { return expenses_screen_.get(); }
  ServicesScreen* services_screen() const { return services_screen_.get(); }
  ReportsScreen* reports_screen() const { return reports_screen_.get(); }
  SettingsScreen* settings_screen() const { return settings_screen_.get(); }
  BackupScreen* backup_screen() const { return backup_screen_.get(); }

 private:
  void load_icons();
  void notify_reload(const char* page) const;
  // Tells on_reload, then rebuilds the dashboard cards from fresh totals.
  void reload_dashboard();
  // Fits the status into its room and keeps the window title in step.
  void fit_status();

  // A notebook page and what a visit to it reloads (nothing for some).
  struct Tab {
    std::string page;
    std::function<void()> on_visit;
  };

  AppServices services_;
  tk::Alive alive_;
  tk::Widget root_;
  std::vector<std::string> _icon_images;
  tk::Widget container_;
  tk::Widget body_;
  tk::Widget notebook_;
  tk::Widget sync_status_frame_;
  // Shows sync_status_var_, cut with "…" to the room the header leaves it; the whole status is
  // then in the window title and, underlined as a link, one click away.
  tk::Widget sync_status_label_;
  tk::Command status_fit_cmd_;
  tk::Command status_click_cmd_;
  bool status_cut_ = false;
  std::string base_title_;
  tk::Widget sync_progress_;
  tk::Widget refresh_button_;
  tk::Widget sync_button_;
  std::unique_ptr<tk::StringVar> sync_status_var_;
  bool _sync_in_progress = false;
  std::string timer_id_;

  tk::Command printer_cmd_;
  tk::Command refresh_cmd_;
  tk::Command sync_cmd_;
  tk::Command tab_changed_cmd_;
  tk::Command tick_cmd_;
  std::vector<Tab> tabs_;
  // The notebook reports its first page once when the event loop starts; that page was filled
  // by its construction a moment before, so that report reloads nothing.
  bool first_page_report_pending_ = false;

  std::unique_ptr<CustomersScreen> customers_screen_;
  std::unique_ptr<DashboardScreen> dashboard_screen_;
  std::unique_ptr<ExpensesScreen> expenses_screen_;
  std::unique_ptr<ServicesScreen> services_screen_;
  std::unique_ptr<ReportsScreen> reports_screen_;
  std::unique_ptr<SettingsScreen> settings_screen_;
  std::unique_ptr<BackupScreen> backup_screen_;
};

}  // namespace app::ui
