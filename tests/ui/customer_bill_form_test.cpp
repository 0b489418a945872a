// The customer file's bill form: validation order, the live total, service prices and the
// new-service prompts, saving with items and the advance payment, and the reset.

#include <algorithm>

#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/payments.h"
#include "app/db/repositories/services.h"
#include "app/ui/number_input.h"
#include "app/ui/tk/busy.h"
#include "app/utils/dates.h"
#include "app/utils/currency.h"
#include "app/utils/text.h"
#include "customers_fixture.h"

namespace {

using namespace customers_ui;
using app::ui::CustomerDetailScreen;
namespace invoices = app::invoices_repo;
using testing_support::invoke;
using testing_support::pump;

class BillForm : public CustomersUiTest {
 protected:
  BillForm() : customer_(add_customer("CUS-001", "রহিম উদ্দিন")) {}

  std::unique_ptr<CustomerDetailScreen> open() const { return open_file_of(customer_); }

  // Replaces the item rows with rows holding these (particular, amount) texts.
  static void set_rows(CustomerDetailScreen& d, const std::vector<std::pair<std::string, std::string>>& rows) {
    while (d._item_rows.size() > 1) invoke(d._item_rows.back()->remove_button);
    d._item_rows[0]->particular_var.set("");
    d._item_rows[0]->amount_var.set("");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i >= d._item_rows.size()) d._add_item_row();
      d._item_rows[i]->particular_var.set(rows[i].first);
      d._item_rows[i]->amount_var.set(rows[i].second);
    }
  }

  static void pick(CustomerDetailScreen::ItemRow& row, const std::string& choice) {
    row.particular_var.set(choice);
    testing_support::generate(row.combo, "<<ComboboxSelected>>");
  }

  std::string customer_;
};

TEST_F(BillForm, FreshFormAndMessagesInOrder) {
  const std::string other = add_customer("CUS-002", "Other");
  add_bill(other, "X-1", "2025-01-01", 10);
  auto d = open();
  EXPECT_EQ(d->inv_no_var.get(), "INV-002");
  EXPECT_EQ(d->inv_date_var.get(), app::ui::today_iso());
  EXPECT_EQ(d->inv_paid_var.get(), "0");
  EXPECT_EQ(d->inv_total_var.get(), "৳0.00");
  EXPECT_EQ(d->inv_mode_var.get(), "");
  EXPECT_EQ(d->_item_rows.size(), 1u);

  struct Case {
    std::string no, date;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string paid;
    std::string message;
  };
  const std::vector<std::pair<std::string, std::string>> good = {{"Freight", "100"}};
  const Case cases[] = {
      {"", "2025-01-01", good, "0", "Enter the invoice number and date."},
      {"N-1", "   ", good, "0", "Enter the invoice number and date."},
      // The date before the number's uniqueness: a real date in an accepted form only.
      {" X-1 ", "2026-02-30", good, "0", app::dates::INVALID_DATE_MESSAGE},
      {"N-1", "12/18/2026", good, "0", app::dates::INVALID_DATE_MESSAGE},
      {"N-1", "18 Dec 2026", good, "0", app::dates::INVALID_DATE_MESSAGE},
      // Another customer's number, typed with spaces, is refused before the rows are read.
      {" X-1 ", "2025-01-01", {{"", "5"}}, "0", "This invoice number already exists."},
      {"N-1", "2025-01-01", {{"", "100"}}, "0", "Enter a particular/description for each line item."},
      {"N-1", "2025-01-01", {{"Freight", "1,000"}}, "0", "Enter a valid amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "12 Tk"}}, "0", "Enter a valid amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "nan"}}, "0", "Enter a valid amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "inf"}}, "0", "Enter a valid amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "1e999"}}, "0", "Enter a valid amount for 'Freight'."},
      {"N-1", "2025-01-01", {{" Freight ", ""}}, "0", "Enter an amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "0"}}, "0", "Enter an amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"Freight", "-5"}}, "0", "Enter an amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"", ""}, {"", ""}}, "0", "Add at least one line item."},
      // The first failing row ends the scan.
      {"N-1", "2025-01-01", {{"A", "x"}, {"", "5"}}, "0", "Enter a valid amount for 'A'."},
      {"N-1", "2025-01-01", good, "  ", "Enter the paid amount as a number."},
      {"N-1", "2025-01-01", good, "nan", "Enter the paid amount as a number."},
      {"N-1", "2025-01-01", good, "-inf", "Enter the paid amount as a number."},
      {"N-1", "2025-01-01", good, "1,000", "Enter the paid amount as a number."},
      // One bound for every amount, and no amount that would be stored as 0.00.
      {"N-1", "2025-01-01", {{"Freight", "1000000000.00"}}, "0", "The amount for 'Freight' must not be more than ৳999,999,999.99."},
      {"N-1", "2025-01-01", {{"Freight", "1e20"}}, "0", "The amount for 'Freight' must not be more than ৳999,999,999.99."},
      {"N-1", "2025-01-01", {{"Freight", "1e308"}}, "0", "The amount for 'Freight' must not be more than ৳999,999,999.99."},
      {"N-1", "2025-01-01", {{"Freight", "0.004"}}, "0", "The amount for 'Freight' must be at least ৳0.01."},
      {"N-1", "2025-01-01", {{"Freight", "1e-300"}}, "0", "The amount for 'Freight' must be at least ৳0.01."},
      {"N-1", "2025-01-01", {{"Freight", "-0"}}, "0", "Enter an amount for 'Freight'."},
      {"N-1", "2025-01-01", {{"A", "999999999.99"}, {"B", "0.01"}}, "0",
       "The invoice total must not be more than ৳999,999,999.99."},
      {"N-1", "2025-01-01", good, "1e308", "Paid Now must not be more than ৳999,999,999.99."},
      {"N-1", "2025-01-01", good, "0.004", "Paid Now must be at least ৳0.01."},
      // An overpayment is refused, not cut to the total (the rest would vanish).
      {"N-1", "2025-01-01", {{"Freight", "12345678.90"}}, "15000000",
       "Paid Now must not be more than the invoice total of ৳12,345,678.90."},
      {"N-1", "2025-01-01", good, "100.01", "Paid Now must not be more than the invoice total of ৳100.00."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no + "|" + c.paid + "|" + c.message);
    gui_.clear_dialogs();
    d->inv_no_var.set(c.no);
    d->inv_date_var.set(c.date);
    set_rows(*d, c.rows);
    d->inv_paid_var.set(c.paid);
    invoke(d->save_button);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid input: " + c.message});
    EXPECT_EQ(gui_.dialogs_of("tk_messageBox").at(0).option("icon"), "error");
    EXPECT_TRUE(invoices::list_for_customer(customer_).empty());
    EXPECT_EQ(d->inv_no_var.get(), c.no);  // kept as typed
    EXPECT_EQ(d->inv_date_var.get(), c.date);
    EXPECT_EQ(d->_item_rows.size(), std::max<std::size_t>(1, c.rows.size()));
  }
}

TEST_F(BillForm, LiveTotalRowsAndPrices) {
  app::services_repo::create_service("Freight", 1500);
  app::services_repo::create_service("Doc Fee", std::nullopt);
  app::services_repo::create_service("Freight", 1250.5);  // the later one of a name wins
  auto d = open();
  std::vector<std::string> choices = tk::strings(d->_item_rows[0]->combo.cget("-values"));
  EXPECT_EQ(choices, (std::vector<std::string>{"Doc Fee", "Freight", "+ Add new service..."}));

  invoke(d->_item_rows[0]->remove_button);  // the last row stays
  EXPECT_EQ(d->_item_rows.size(), 1u);
  set_rows(*d, {{"", "100"}, {"b", "abc"}, {"c", "-5"}, {"d", ""}, {"e", "১২৩"}});
  EXPECT_EQ(d->inv_total_var.get(), "৳218.00");  // blanks and non-numbers add nothing
  invoke(d->_item_rows[4]->remove_button);
  EXPECT_EQ(d->_item_rows.size(), 4u);
  EXPECT_EQ(d->inv_total_var.get(), "৳95.00");

  set_rows(*d, {{"", ""}, {"", "  "}, {"", "700"}});
  pick(*d->_item_rows[0], "Freight");
  EXPECT_EQ(d->_item_rows[0]->amount_var.get(), "1250.5");
  pick(*d->_item_rows[1], "Freight");  // spaces count as filled
  EXPECT_EQ(d->_item_rows[1]->amount_var.get(), "  ");
  pick(*d->_item_rows[2], "Freight");  // a price never overwrites
  EXPECT_EQ(d->_item_rows[2]->amount_var.get(), "700");
  pick(*d->_item_rows[0], "Doc Fee");  // no price: amount stays
  EXPECT_EQ(d->_item_rows[0]->amount_var.get(), "1250.5");
  EXPECT_EQ(d->inv_total_var.get(), "৳1,950.50");
  EXPECT_TRUE(boxes().empty());

  // Typed amounts whose sum cannot be shown: the total says so (the save refuses them).
  set_rows(*d, {{"a", "1e308"}, {"b", "1e308"}});
  EXPECT_EQ(d->inv_total_var.get(), app::currency::NOT_SHOWABLE_TEXT);
  set_rows(*d, {{"a", "1e20"}});
  EXPECT_EQ(d->inv_total_var.get(), app::currency::NOT_SHOWABLE_TEXT);
  EXPECT_TRUE(boxes().empty());
}

// A clerk resting the pointer on a field of a typed row and turning the wheel to reach the
// buttons below: the page moves, no value, total or prompt changes.
TEST_F(BillForm, TheWheelOverItemRowsScrollsThePageAndChangesNothing) {
  app::services_repo::create_service("Loading charge", 1000);
  app::services_repo::create_service("Port rent", 3500.50);
  tk::call("wm", "geometry", ".", "950x600");
  auto d = open();
  set_rows(*d, {{"Loading charge", "1200"}, {"কাস্টমস ক্লিয়ারেন্স ফি", ""}, {"Port rent", "99.5"}});
  d->inv_mode_var.set("SEA");
  pump();

  std::vector<tk::Widget> fields;
  for (const auto& row : d->_item_rows) {
    fields.push_back(row->combo);
    for (const tk::Widget& w : row->frame.children()) {
      if (testing_support::widget_class(w) == "TEntry") fields.push_back(w);
    }
  }
  for (const tk::Widget& w : testing_support::descendants(d->content())) {
    if (testing_support::widget_class(w) == "TCombobox" && w.cget("-textvariable").str() == d->inv_mode_var.name()) {
      fields.push_back(w);
    }
  }
  ASSERT_EQ(fields.size(), 7u);
  const auto values = [&d] {
    std::vector<std::string> out{d->inv_mode_var.get(), d->inv_total_var.get()};
    for (const auto& row : d->_item_rows) {
      out.push_back(row->particular_var.get());
      out.push_back(row->amount_var.get());
    }
    return out;
  };
  const std::vector<std::string> before = values();
  ASSERT_EQ(before[1], "৳1,299.50");
  const tk::Widget& canvas = d->canvas();
  const auto page_top = [&canvas] { return canvas("yview").elements().at(0).to_double(); };

  for (const tk::Widget& field : fields) {
    SCOPED_TRACE(field.path());
    canvas("yview", "moveto", 0);
    pump();
    for (int i = 0; i < 10; ++i) testing_support::wheel_notch(field, 5);
    EXPECT_GT(page_top(), 0.0);
    // The wheel event of other systems goes to the focus: the field the clerk typed in.
    tk::call("focus", "-force", field.path());
    for (int i = 0; i < 10; ++i) testing_support::generate(field, "<MouseWheel>", "-delta", 120);
    EXPECT_EQ(page_top(), 0.0);
    EXPECT_EQ(values(), before);
  }
  EXPECT_TRUE(gui_.dialogs().empty());
}

TEST_F(BillForm, ServicesAddedElsewhereAppearWhenTheListOpensAndTheEntryIsNoName) {
  app::services_repo::create_service("Freight", 500.0);
  auto d = open();
  d->_add_item_row();
  app::services_repo::create_service("কাস্টমস", std::nullopt);  // কাস্টমস, from the Services tab
  const tk::Widget& combo = d->_item_rows[0]->combo;
  tk::call("ttk::combobox::Post", combo.path());  // what a click on the arrow runs
  testing_support::pump();
  const std::vector<std::string> offered = {"Freight", "কাস্টমস", "+ Add new service..."};
  EXPECT_EQ(tk::strings(tk::call(combo.path() + ".popdown.f.l", "get", 0, "end")), offered);
  tk::call("ttk::combobox::Unpost", combo.path());
  EXPECT_EQ(tk::strings(d->_item_rows[1]->combo.cget("-values")), offered);  // every row
  pick(*d->_item_rows[1], "কাস্টমস");  // and it can be picked
  EXPECT_EQ(d->_item_rows[1]->particular_var.get(), "কাস্টমস");

  // The list's own entry given as a new service's name is refused, not stored.
  gui_.answer_prompt(" + Add new service... ");
  pick(*d->_item_rows[1], "+ Add new service...");
  EXPECT_EQ(boxes(), std::vector<std::string>{std::string("Invalid input: ") + app::ui::RESERVED_SERVICE_MESSAGE});
  EXPECT_EQ(d->_item_rows[1]->particular_var.get(), "");
  EXPECT_EQ(app::services_repo::list_active().size(), 2u);
}

TEST_F(BillForm, NewServiceFromARow) {
  auto d = open();
  d->_add_item_row();
  struct Case {
    std::optional<std::string> name, price;
    std::string amount_before;
    std::string particular, amount_after;
    bool created;
    std::optional<double> stored_price;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "", "", "", false, std::nullopt, {}},
      {"   ", std::nullopt, "", "", "", false, std::nullopt, {}},
      {"  Port Charge  ", std::nullopt, "", "Port Charge", "", true, std::nullopt, {}},
      {"ডকুমেন্ট ফি", "abc", "", "ডকুমেন্ট ফি", "", true, std::nullopt,
       {"Invalid input: Default price must be a number — service saved without one."}},
      {"Handling", " 250 ", "", "Handling", "250.0", true, 250.0, {}},
      {"Loading", "99.5", "10", "Loading", "10", true, 99.5, {}},
      // A pasted tab and NUL are made safe; the price is kept as its figure shows it.
      {std::string("Air\tCargo\0", 10), "1.115", "", "Air Cargo", "1.11", true, 1.11, {}},
      {"Zero", "   ", "", "Zero", "", true, std::nullopt, {}},
      {"Huge", "1e20", "", "Huge", "", true, std::nullopt,
       {"Invalid input: Default price must not be more than ৳999,999,999.99 — service saved without one."}},
  };
  std::size_t services = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("<cancel>"));
    gui_.clear_dialogs();
    auto& row = *d->_item_rows[1];
    row.amount_var.set(c.amount_before);
    gui_.answer_prompt(c.name);
    if (c.name && !app::text::strip(*c.name).empty()) gui_.answer_prompt(c.price);
    pick(row, "+ Add new service...");
    EXPECT_EQ(row.particular_var.get(), c.particular);
    EXPECT_EQ(row.amount_var.get(), c.amount_after);
    EXPECT_EQ(boxes(), c.boxes);
    const auto prompts = gui_.dialogs_of("askstring");
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts[0].option("title"), "New Service");
    EXPECT_EQ(prompts[0].option("prompt"), "Enter the new service name:");
    if (prompts.size() > 1) {
      EXPECT_EQ(prompts[1].option("prompt"), "Default price for this service (৳, optional — leave blank to skip):");
    }
    const auto active = app::services_repo::list_active();
    services += c.created ? 1 : 0;
    ASSERT_EQ(active.size(), services);
    if (c.created) {
      const auto it = std::find_if(active.begin(), active.end(),
                                   [&](const auto& r) { return r.text("name") == c.particular; });
      ASSERT_NE(it, active.end());
      EXPECT_EQ(it->real("default_price"), c.stored_price);
      // Every row now offers it.
      const auto choices = tk::strings(d->_item_rows[0]->combo.cget("-values"));
      EXPECT_NE(std::find(choices.begin(), choices.end(), c.particular), choices.end());
    }
  }
}

// Pasted text reaches the bill safe: the note keeps its tabs and lines and loses a NUL and a
// bell; a one-line field turns a tab into a blank; a lone surrogate becomes one U+FFFD.
TEST_F(BillForm, PastedTextsAreStoredAsValidUtf8WithoutControlCharacters) {
  using namespace std::string_literals;
  auto d = open();
  set_rows(*d, {{"", "100"}});
  paste_into(d->_item_rows[0]->combo, "Air\tfreight\0"s);
  paste_into(entry_of(d->frame(), d->inv_awb_var), "157\0-88"s);
  entry_of(d->frame(), d->inv_package_var)("insert", "end", tcl_text("10\xED\xA0\x80"));
  paste_into(d->inv_note_text, "first\r\n\tsecond\0 line\a\n"s);
  invoke(d->save_button);
  EXPECT_TRUE(boxes().empty());
  const auto bills = invoices::list_for_customer(customer_);
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].text("service"), "Air freight");
  EXPECT_EQ(bills[0].text("awb"), "157-88");
  EXPECT_EQ(bills[0].text("total_package"), "10\uFFFD");
  EXPECT_EQ(bills[0].text("note"), "first\n\tsecond line");
  EXPECT_EQ(app::invoice_items_repo::list_for_invoice(*bills[0].text("id")).at(0).text("particular"), "Air freight");
}

TEST_F(BillForm, SaveStoresBillItemsAndAdvanceThenResets) {
  app::services_repo::create_service("Freight", 1500);
  auto d = open();
  d->inv_no_var.set(" MY-77 ");
  d->inv_date_var.set("2025-07-01");
  d->inv_awb_var.set(" 157-88234410 ");
  d->inv_awb_date_var.set("  ");
  d->inv_package_var.set(" 10 ");
  d->inv_weight_var.set("250.5");
  d->inv_mode_var.set("AIR");
  set_rows(*d, {{" Freight ", "1000"}, {"", ""}, {"শুল্কায়ন চার্জ", " 500.5 "}});
  d->inv_paid_var.set("500");
  d->inv_note_text("insert", "end", "  Urgent — deliver by Friday\n");
  invoke(d->save_button);
  EXPECT_TRUE(boxes().empty());

  const auto bills = invoices::list_for_customer(customer_);
  ASSERT_EQ(bills.size(), 1u);
  const auto& bill = bills[0];
  EXPECT_EQ(bill.text("invoice_no"), "MY-77");
  EXPECT_EQ(bill.text("date"), "2025-07-01");
  EXPECT_EQ(bill.text("awb"), "157-88234410");
  EXPECT_TRUE(bill["awb_date"].is_null());
  EXPECT_EQ(bill.text("total_package"), "10");
  EXPECT_EQ(bill.text("gross_weight"), "250.5");
  EXPECT_EQ(bill.text("qty_weight"), "10 CTN / 250.5 KG");
  EXPECT_EQ(bill.text("shipment_mode"), "AIR");
  EXPECT_EQ(bill.text("service"), "Freight, শুল্কায়ন চার্জ");
  EXPECT_EQ(bill.text("note"), "Urgent — deliver by Friday");
  EXPECT_EQ(bill.real("amount"), 1500.5);
  EXPECT_EQ(bill.real("paid_amount"), 500);
  EXPECT_EQ(bill.real("due_amount"), 1000.5);
  EXPECT_EQ(bill.integer("dirty"), 1);
  const auto items = app::invoice_items_repo::list_for_invoice(*bill.text("id"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text("particular"), "Freight");
  EXPECT_EQ(items[1].real("amount"), 500.5);
  const auto payments = app::payments_repo::list_for_invoice(*bill.text("id"));
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].text("method"), "cash");
  EXPECT_EQ(payments[0].text("note"), "Advance payment at invoice creation");
  EXPECT_EQ(payments[0].text("date"), "2025-07-01");
  EXPECT_EQ(payments[0].real("amount"), 500);
  EXPECT_EQ(payments[0].integer("synced"), 0);

  // Reset: a fresh suggestion (though the number was typed), the date kept, the rest cleared.
  EXPECT_EQ(d->inv_no_var.get(), "INV-002");
  EXPECT_EQ(d->inv_date_var.get(), "2025-07-01");
  for (const auto* var : {&d->inv_awb_var, &d->inv_awb_date_var, &d->inv_package_var, &d->inv_weight_var, &d->inv_mode_var}) {
    EXPECT_EQ(var->get(), "");
  }
  EXPECT_EQ(d->inv_paid_var.get(), "0");
  EXPECT_EQ(d->inv_note_text("get", "1.0", "end-1c").str(), "");
  ASSERT_EQ(d->_item_rows.size(), 1u);
  EXPECT_EQ(d->_item_rows[0]->particular_var.get(), "");
  EXPECT_EQ(d->inv_total_var.get(), "৳0.00");
  EXPECT_EQ(table_rows(d->ledger_tree).size(), 2u);  // the bill and its advance

  // "Save & Print" saves the same way; a negative "Paid Now" records nothing paid, an empty
  // one too, and one of the whole total pays it all.
  struct Case {
    std::string paid;
    double stored_paid;
    std::size_t payments;
  };
  const Case cases[] = {{"-50", 0, 0}, {"", 0, 0}, {"200", 200, 1}, {"-0", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paid);
    set_rows(*d, {{"Freight", "200"}});
    d->inv_paid_var.set(c.paid);
    const std::string no = d->inv_no_var.get();
    gui_.clear_dialogs();
    invoke(d->save_print_button);
    testing_support::pump_until([&] { return !tk::is_busy(d->save_print_button); });
    // Saved first; then printing finds no printer configured.
    EXPECT_EQ(boxes(), std::vector<std::string>{"No printer: Choose a printer in Printer Settings."});
    std::optional<app::database::Row> saved;
    for (const auto& b : invoices::list_for_customer(customer_)) {
      if (b.text("invoice_no") == no) saved = b;
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->real("paid_amount"), c.stored_paid);
    EXPECT_EQ(app::payments_repo::list_for_invoice(*saved->text("id")).size(), c.payments);
  }
}

// Amounts at the edges of what the form takes are stored as their figures show them: the bound
// itself, 0.005 (just above the half: ৳0.01), 1.115 (just below it: ৳1.11) and Bengali digits.
TEST_F(BillForm, AmountsAtTheEdgesAreSaved) {
  auto d = open();
  struct Case {
    std::string amount, paid;
    double stored_amount, stored_paid;
  };
  const Case cases[] = {
      {"999999999.99", "999999999.99", 999999999.99, 999999999.99},
      {"0.005", "0.005", 0.01, 0.01},
      {"1.115", "1.115", 1.11, 1.11},
      {"১২৩৪.৫০", "১২৩৪.৫০", 1234.5, 1234.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    gui_.clear_dialogs();
    const std::string no = d->inv_no_var.get();
    set_rows(*d, {{"Freight", c.amount}});
    d->inv_paid_var.set(c.paid);
    invoke(d->save_button);
    EXPECT_TRUE(boxes().empty());
    std::optional<app::database::Row> saved;
    for (const auto& b : invoices::list_for_customer(customer_)) {
      if (b.text("invoice_no") == no) saved = b;
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->real("amount"), c.stored_amount);
    EXPECT_EQ(saved->real("paid_amount"), c.stored_paid);
    EXPECT_EQ(saved->real("due_amount"), 0.0);
    const std::string id = *saved->text("id");
    EXPECT_EQ(app::invoice_items_repo::list_for_invoice(id).at(0).real("amount"), c.stored_amount);
    EXPECT_EQ(app::payments_repo::list_for_invoice(id).at(0).real("amount"), c.stored_paid);
  }
}

TEST_F(BillForm, SuggestionSkipsANumberInUse) {
  // Two bills stored, INV-003 taken by one of them: the form proposes a free number.
  add_bill(customer_, "INV-003", "2025-01-01", 10);
  add_bill(customer_, "INV-001", "2025-01-02", 10);
  auto d = open();
  EXPECT_EQ(d->inv_no_var.get(), "INV-004");
  set_rows(*d, {{"Freight", "5"}});
  invoke(d->save_button);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(d->inv_no_var.get(), "INV-005");
}

}  // namespace
