#pragma once
// Shared set-up of the customer list and customer file tests: a real Tk session under the
// test's display, a fresh database, the themed root and small readers of tables and boxes.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/database.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/invoices.h"
#include "app/ui/customers_screen.h"
#include "app/ui/styles.h"
#include "screen_tables.h"
#include "support/gui.h"

namespace customers_ui {

namespace tk = app::ui::tk;

using screen_testing::table_rows;

inline std::vector<std::string> item_tags(const tk::Widget& tree, const std::string& item) {
  return tk::strings(tree("item", item, "-tags"));
}

// Runs what a binding of `widget` would run (a double click cannot be generated as one event).
inline void run_binding(const tk::Widget& widget, const char* sequence) {
  const std::vector<std::string> words = tk::strings(tk::call("bind", widget.path(), sequence));
  std::vector<tk::Obj> objs(words.begin(), words.end());
  tk::eval(objs);
  testing_support::pump();
}

// The entry under `under` bound to `var`.
inline tk::Widget entry_of(const tk::Widget& under, const tk::StringVar& var) {
  for (const auto& w : testing_support::descendants(under)) {
    const std::string cls = testing_support::widget_class(w);
    if ((cls == "TEntry" || cls == "TCombobox") && w.cget("-textvariable").str() == var.name()) return w;
  }
  throw std::runtime_error("no entry bound to " + var.name());
}

// Puts `text` on the clipboard and pastes it into `field` as Ctrl+V does (<<Paste>>): Tk keeps
// the text in its own form, a NUL as C0 80.
inline void paste_into(const tk::Widget& field, const std::string& text) {
  tk::call("clipboard", "clear");
  tk::call("clipboard", "append", "--", text);
  tk::call("focus", "-force", field.path());
  testing_support::generate(field, "<<Paste>>");
}

// A text in Tcl's own form, handed to Tcl as it is: "\xED\xA0\x80" is a lone surrogate
// (\ud800), which no standard UTF-8 text can carry.
inline tk::Obj tcl_text(const std::string& tcl_form) {
  return tk::Obj::adopt(Tcl_NewStringObj(tcl_form.data(), static_cast<int>(tcl_form.size())));
}

inline std::vector<std::string> items(const tk::Widget& tree) { return tk::strings(tree("children", "")); }

class CustomersUiTest : public ::testing::Test {
 protected:
  CustomersUiTest() {
    app::ui::styles::apply_theme(tk::root());
    tk::call("wm", "geometry", ".", "1400x1000");
  }
  // No query of the list left running into the next test.
  ~CustomersUiTest() override { settle(); }

  // Waits until the list has finished loading (its query runs on a worker, its rows go in
  // from the event loop).
  void settle() {
    if (screen_) {
      EXPECT_TRUE(testing_support::pump_until([&] { return !screen_->list_loading(); }, std::chrono::seconds(60)));
    }
  }

  static app::database::Connection& db() { return app::database::get_connection(); }

  static std::string add_customer(const std::string& code, const std::string& name,
                                  const std::optional<std::string>& mobile = std::nullopt,
                                  const std::optional<std::string>& company = std::nullopt) {
    return app::customers_repo::create_customer(
        {.customer_code = code, .name = name, .mobile = mobile, .company = company});
  }

  static std::string add_bill(const std::string& customer_id, const std::string& no, const std::string& date,
                              double amount, double paid = 0) {
    return app::invoices_repo::create_invoice(
        {.customer_id = customer_id, .invoice_no = no, .date = date, .items = {{"C&F service", amount}}, .paid_now = paid});
  }

  app::ui::CustomersScreen& screen() {
    if (!screen_) {
      screen_ = std::make_unique<app::ui::CustomersScreen>(tk::root());
      screen_->frame().pack("-fill", "both", "-expand", 1);
      testing_support::pump();
      settle();
    }
    return *screen_;
  }

  // The file of `customer_id`, packed into the root and drawn.
  static std::unique_ptr<app::ui::CustomerDetailScreen> open_file_of(const std::string& customer_id) {
    auto d = std::make_unique<app::ui::CustomerDetailScreen>(tk::root(), customer_id, [] {});
    d->frame().pack("-fill", "both", "-expand", 1);
    testing_support::pump();
    return d;
  }

  // The list's search entry (the screen keeps no handle on it).
  tk::Widget search_entry() { return entry_of(screen().frame(), screen().search_var); }

  // Texts of the message boxes shown so far, as "title: message".
  std::vector<std::string> boxes() const { return screen_testing::boxes(gui_); }

  testing_support::GuiSession gui_;
  std::unique_ptr<app::ui::CustomersScreen> screen_;
};

}  // namespace customers_ui
