// The customer file: cards, ledger and its search, the payment form and "Payment Details",
// store failures shown in a box, and the office's typical road.

#include <algorithm>

#include "app/db/repositories/payments.h"
#include "app/utils/currency.h"
#include "app/ui/number_input.h"
#include "app/utils/dates.h"
#include "customers_fixture.h"

namespace {

using namespace customers_ui;
using app::ui::CustomerDetailScreen;
namespace invoices = app::invoices_repo;
namespace payments = app::payments_repo;
using testing_support::invoke;

// Drives the customer detail screen through its own variables, buttons and bindings, then compares
// what it shows with what the repositories stored. The fixture adds one customer before a test
// body runs; bills added behind an open screen need _refresh(), while a save made through the form
// is expected to update cards, ledger and picker by itself. Message boxes are recorded, not
// answered, and boxes() keeps gathering them until clear_dialogs(), so most loops clear first.
// Several case tables are cumulative: each stored payment lowers the due balance that the next row
// is checked against, so their order matters.
class CustomerFile : public CustomersUiTest {
 protected:
  CustomerFile() : customer_(add_customer("CUS-001", "রহিম উদ্দিন", "01711000000", "Rahim Traders")) {}

  std::unique_ptr<CustomerDetailScreen> open() const { return open_file_of(customer_); }

  // Returns "title=value" for each card, in the frame's child order. It relies on a card's first
  // two children being the title label and the value label; at() throws if either is absent.
  static std::vector<std::string> cards(const CustomerDetailScreen& d) {
    std::vector<std::string> out;
    for (const auto& card : d.stats_frame.children()) {
      const auto labels = card.children();
      out.push_back(labels.at(0).cget("-text").str() + "=" + labels.at(1).cget("-text").str());
    }
    return out;
  }

  // Gives the labels offered for payment, not bill ids; the ids stand in _invoice_ids_for_payment
  // in the same order.
  static std::vector<std::string> picker(const CustomerDetailScreen& d) {
    return tk::strings(d.pay_invoice_combo.cget("-values"));
  }

  // Setting the variable does not make a ttk combobox send its selection event, so the event is
  // generated by hand. Without it the free-text entry would keep the state of the previous method.
  static void pick_method(CustomerDetailScreen& d, const std::string& method) {
    d.pay_method_var.set(method);
    testing_support::generate(d.pay_method_combo, "<<ComboboxSelected>>");
  }

  // The id that add_customer returned, used as the bills' customer_id; it is not the code
  // "CUS-001" shown in the header.
  std::string customer_;
};

TEST_F(CustomerFile, HeaderCardsAndEmptyFile) {
  auto d = open();
  EXPECT_TRUE(testing_support::find_by_text("Code: CUS-001 | Mobile: 01711000000 | Rahim Traders", d->content()));
  EXPECT_EQ(cards(*d), (std::vector<std::string>{"Invoices=0", "Total Billed=৳0.00", "Paid=৳0.00", "Current Due=৳0.00"}));
  EXPECT_TRUE(picker(*d).empty());
  EXPECT_EQ(d->pay_invoice_var.get(), "");
  EXPECT_TRUE(table_rows(d->ledger_tree).empty());

  // An empty mobile and a null company are both left out together with their separators, so the
  // expected header is the code alone.
  const std::string bare = add_customer("CUS-002", "Bare", std::string(""), std::nullopt);
  CustomerDetailScreen other(tk::root(), bare, [] {});
  EXPECT_TRUE(testing_support::find_by_text("Code: CUS-002", other.content()));
}

TEST_F(CustomerFile, CardsOfOneWidthUnitEntriesEndAtOneEdgeAndTheNoteInTheFormFont) {
  // The long total gives one card much wider text than its neighbours, so equal columns cannot
  // come merely from texts of similar length.
  add_bill(customer_, "INV-001", "2026-01-05", 1623250.5, 161000);
  auto d = open();
  const auto width = [](const tk::Widget& w) { return tk::call("winfo", "width", w.path()).to_int(); };
  // Uses screen coordinates, because the compared entries sit in different parents and their own x
  // positions would not be comparable.
  const auto right_edge = [&](const tk::Widget& w) { return tk::call("winfo", "rootx", w.path()).to_int() + width(w); };
  // Grid cells of one width (a card is narrower than its cell by its left padding).
  const auto cell_width = [&](int column) {
    // "grid bbox" answers x, y, width and height, so element 2 is the cell's width.
    return tk::call("grid", "bbox", d->stats_frame.path(), column, 0).elements().at(2).to_int();
  };
  // One pixel of play is allowed because a width that does not divide by four leaves some columns
  // a pixel wider: 950 would split into cells of 237 and 238.
  for (int column = 1; column < 4; ++column) EXPECT_NEAR(cell_width(column), cell_width(0), 1) << column;

  // The entries beside "CTN" and "KG".
  std::vector<tk::Widget> unit_entries;
  for (const char* unit : {"CTN", "KG"}) {
    const auto label = testing_support::find_by_text(unit, d->content());
    ASSERT_TRUE(label);
    // Goes from the unit label to its parent and takes the first child, so the entry must be
    // created before the label in that frame.
    unit_entries.push_back(tk::Widget(tk::call("winfo", "parent", label->path()).str()).children().at(0));
  }
  EXPECT_EQ(right_edge(unit_entries[0]), right_edge(unit_entries[1]));
  // Compares the resolved families, since -font may hold a font name or a description. A Tk text
  // widget left at its default would use the fixed-width font instead.
  EXPECT_EQ(tk::call("font", "actual", d->inv_note_text.cget("-font"), "-family").str(),
            tk::call("font", "actual", "TkDefaultFont", "-family").str());
}

// Needs no fixture: filter_ledger is given plain entries, so neither a window nor a database takes
// part.
TEST(LedgerSearch, FoldsCaseInEveryScriptThatHasIt) {
  const std::vector<app::ui::LedgerEntry> entries = {
      {.date = "2026-01-01", .kind = "invoice", .ref_label = "INV-1", .detail = "Übersee Fracht"},
      {.date = "2026-01-02", .kind = "invoice", .ref_label = "INV-2", .detail = "αθήνα port"},
      {.date = "2026-01-03", .kind = "invoice", .ref_label = "INV-3", .detail = "МОСКВА транзит"},
      {.date = "2026-01-04", .kind = "invoice", .ref_label = "বিল-১", .detail = "কাস্টমস শুল্ক"},
  };
  // Folding only ASCII letters would miss "ΑΘΉΝΑ" against "αθήνα" and "ТРАНЗИТ" against "транзит".
  // Bengali has no case and must match unchanged, " inv-2 " needs its blanks trimmed, and "ae"
  // occurs in no entry, so it must find nothing.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"über", {"INV-1"}},       {"ÜBERSEE", {"INV-1"}},  {"ΑΘΉΝΑ", {"INV-2"}},
      {"москва", {"INV-3"}},     {"ТРАНЗИТ", {"INV-3"}},  {"কাস্টমস", {"বিল-১"}},
      {" inv-2 ", {"INV-2"}},    {"Ü", {"INV-1"}},        {"ae", {}},
  };
  for (const auto& [search, refs] : cases) {
    std::vector<std::string> found;
    for (const auto& entry : app::ui::filter_ledger(entries, search)) found.push_back(entry.ref_label);
    EXPECT_EQ(found, refs) << search;
  }
}

TEST_F(CustomerFile, LedgerRowsSearchAndPaymentDetails) {
  // The fourth amount is paid at creation and becomes a cash payment on the bill's own date.
  // INV-010 ends at 200 + 100 = 300 paid and 700 due, INV-011 at 50 paid and 250 due, which gives
  // the cards' 350 and 950.
  const std::string b1 = add_bill(customer_, "INV-010", "2025-03-01", 1000, 200);
  const std::string b2 = add_bill(customer_, "INV-011", "2025-02-01", 300);
  invoices::record_payment(b1, "2025-03-05", 100, "bKash", std::nullopt);
  invoices::record_payment(b2, "2025-03-01", 50, "bank", std::nullopt);
  auto d = open();
  EXPECT_EQ(cards(*d),
            (std::vector<std::string>{"Invoices=2", "Total Billed=৳1,300.00", "Paid=৳350.00", "Current Due=৳950.00"}));
  // Rows go by date, not by number, so INV-011 comes first; on 2025-03-01 the bill precedes the
  // payments. A bill's paid cell already includes its payments, so adding up the whole column
  // would count them twice.
  const std::vector<std::vector<std::string>> all = {
      {"2025-02-01", "Invoice", "INV-011", "C&F service", "৳300.00", "৳50.00", "৳250.00"},
      {"2025-03-01", "Invoice", "INV-010", "C&F service", "৳1,000.00", "৳300.00", "৳700.00"},
      {"2025-03-01", "Payment", "INV-010", "cash", "—", "৳200.00", "—"},
      {"2025-03-01", "Payment", "INV-011", "bank", "—", "৳50.00", "—"},
      {"2025-03-05", "Payment", "INV-010", "bKash", "—", "৳100.00", "—"},
  };
  EXPECT_EQ(table_rows(d->ledger_tree), all);
  const auto rows = items(d->ledger_tree);
  // The first tag holds the row's kind and the second its database id; the selection checks
  // further down read the id from there.
  EXPECT_EQ(item_tags(d->ledger_tree, rows[0]), (std::vector<std::string>{"invoice", b2}));
  EXPECT_EQ(item_tags(d->ledger_tree, rows[3])[0], "payment");

  struct Case {
    std::string search;
    // Indexes into the full ledger above, in the order shown, since a search must hide rows
    // without reordering the others.
    std::vector<std::size_t> rows;
  };
  const Case cases[] = {
      {"  inv-010 ", {1, 2, 4}},  // a bill's number finds its payments too
      {"BKASH", {4}},
      {"2025-03", {1, 2, 3, 4}},
      {"   ", {0, 1, 2, 3, 4}},
      {"Payment", {}},  // the type is not searched
      {"৳", {}},        // nor the amounts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    tk::call("focus", "-force", d->ledger_search_entry.path());
    testing_support::type_into(d->ledger_search_entry, c.search);
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i : c.rows) expected.push_back(all[i]);
    EXPECT_EQ(table_rows(d->ledger_tree), expected);
  }
  // Empties the search so that the row indexes used below count over the full ledger again.
  testing_support::type_into(d->ledger_search_entry, "");

  // Double click: a payment row shows its details; a bill row shows nothing; the topmost
  // selected row decides.
  const auto select_and_double_click = [&](std::vector<std::size_t> indexes) {
    std::vector<tk::Obj> picked;
    for (std::size_t i : indexes) picked.emplace_back(items(d->ledger_tree)[i]);
    // The treeview reports its selection in tree order, whatever order the items are given in.
    // That is why {4, 2} below must open row 2, the advance of ৳200.00, and not row 4.
    d->ledger_tree("selection", "set", tk::make_list(picked));
    gui_.clear_dialogs();
    run_binding(d->ledger_tree, "<Double-1>");
  };
  select_and_double_click({3});
  ASSERT_EQ(gui_.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui_.dialogs_of("tk_messageBox")[0].option("icon"), "info");
  // This payment was recorded with a null note, which is shown as a dash.
  EXPECT_EQ(boxes(), std::vector<std::string>{"Payment Details: Date: 2025-03-01\nAmount: ৳50.00\nMethod: bank\nNote: —"});
  select_and_double_click({1});
  EXPECT_TRUE(boxes().empty());
  select_and_double_click({4, 2});
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "Payment Details: Date: 2025-03-01\nAmount: ৳200.00\nMethod: cash\nNote: Advance payment at invoice creation"});
  EXPECT_EQ(d->_selected_payment_id(), tk::strings(d->ledger_tree("item", items(d->ledger_tree)[2], "-tags"))[1]);
  EXPECT_EQ(d->_selected_invoice_id(), std::nullopt);
  // Row 4 is a payment and row 1 a bill; the bill is higher up, so its id is returned although the
  // payment was named first.
  d->ledger_tree("selection", "set", tk::list(items(d->ledger_tree)[4], items(d->ledger_tree)[1]));
  EXPECT_EQ(d->_selected_invoice_id(), b1);
  d->ledger_tree("selection", "set", tk::list());
  EXPECT_EQ(d->_selected_invoice_id(), std::nullopt);
  EXPECT_EQ(d->_selected_payment_id(), std::nullopt);
}

TEST_F(CustomerFile, PaymentFormMessagesAmountsAndMethods) {
  auto d = open();
  // The amount is unreadable too, yet the message is about the invoice: the choice of a bill is
  // checked before the amount.
  d->pay_amount_var.set("abc");
  invoke(d->save_payment_button);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid input: Choose an invoice."});

  const std::string bill = add_bill(customer_, "INV-001", "2025-01-01", 1000);
  // The bill was written straight to the store, so the open screen learns of it only through this
  // reload, which also preselects it.
  d->_refresh();
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-001 — due ৳1,000.00");

  const auto paid_in_total = [&] {
    double sum = 0;
    for (const auto& payment : payments::list_for_invoice(bill)) sum += payment.real("amount").value_or(0);
    return sum;
  };
  struct Case {
    std::string amount;
    std::string message;  // "" = stored
    double stored = 0;
  };
  // The rows build on each other: 250 and 100 leave 650 due of 1000. Then 650.006 rounds to 650.01
  // and is refused, while 650.005 rounds to 650.00 and pays the bill off. An empty amount and one
  // of blanks get different messages.
  const Case cases[] = {
      {"", "Enter an amount."},
      {"   ", "Enter the amount as a number."},
      {"abc", "Enter the amount as a number."},
      {"nan", "Enter the amount as a number."},
      {"inf", "Enter the amount as a number."},
      {"1,000", "Enter the amount as a number."},
      {"0", "Enter an amount."},
      {"-5", "Enter an amount."},
      {"1000.01", "Payment amount exceeds the invoice's due balance"},
      {" 250 ", "", 250},
      {"১০০", "", 100},
      {"650.006", "Payment amount exceeds the invoice's due balance"},  // ৳650.01
      {"650.005", "", 650},  // just below the half: ৳650.00, the whole due balance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    gui_.clear_dialogs();
    const auto before = payments::list_for_invoice(bill).size();
    const double paid_before = paid_in_total();
    d->pay_amount_var.set(c.amount);
    // A marker for the outcome: a refused payment must leave the note in place, a stored one must
    // clear it.
    d->pay_note_var.set("n");
    invoke(d->save_payment_button);
    if (!c.message.empty()) {
      EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid input: " + c.message});
      EXPECT_EQ(payments::list_for_invoice(bill).size(), before);
      EXPECT_EQ(d->pay_amount_var.get(), c.amount);
      EXPECT_EQ(d->pay_note_var.get(), "n");
      continue;
    }
    EXPECT_TRUE(boxes().empty());
    const auto stored = payments::list_for_invoice(bill);
    ASSERT_EQ(stored.size(), before + 1);
    // Compares the growth of the total, so the order in which payments are listed does not matter;
    // the tolerance absorbs binary rounding in the sums.
    EXPECT_NEAR(paid_in_total() - paid_before, c.stored, 1e-9);
    EXPECT_EQ(d->pay_amount_var.get(), "");
    EXPECT_EQ(d->pay_note_var.get(), "");
  }
  // The bill is paid off: it leaves the picker.
  EXPECT_TRUE(picker(*d).empty());
  EXPECT_EQ(d->pay_invoice_var.get(), "");

  // Methods: "other" takes the trimmed free text when there is one.
  const std::string bill2 = add_bill(customer_, "INV-002", "2025-01-02", 1000);
  // The first bill is paid off and gone from the picker, so this reload makes the second one the
  // chosen bill for the rest of the test.
  d->_refresh();
  struct MethodCase {
    std::string pick, custom, stored;
    std::string entry_state;
  };
  const MethodCase methods[] = {
      {"other", "  cheque ", "cheque", "normal"},
      {"other", "   ", "other", "normal"},
      {"bank", "cheque", "bank", "disabled"},
      {"bKash", "", "bKash", "disabled"},
  };
  // The date must be a real one in an accepted form; what was typed stays.
  for (const char* date : {"", "2025-02-29", "1/2/25", "2025/01/05"}) {
    SCOPED_TRACE(date);
    gui_.clear_dialogs();
    // Refused in turn: nothing typed, 29 February in a year that is not a leap year, a two-digit
    // year, and slashes with the year first.
    d->pay_date_var.set(date);
    d->pay_amount_var.set("10");
    invoke(d->save_payment_button);
    EXPECT_EQ(boxes(), std::vector<std::string>{std::string("Invalid input: ") + app::dates::INVALID_DATE_MESSAGE});
    EXPECT_EQ(d->pay_date_var.get(), date);
    EXPECT_EQ(d->pay_amount_var.get(), "10");
    EXPECT_TRUE(payments::list_for_invoice(bill2).empty());
  }
  // Set once, before the loop. Each payment below must still carry this date, so the form has to
  // keep it after a save while it clears the amount.
  d->pay_date_var.set(" 5.1.2025 ");
  for (const MethodCase& m : methods) {
    SCOPED_TRACE(m.pick + "/" + m.custom);
    // Goes through "other" first so that the text is entered while its entry is enabled. The
    // "bank" row then shows that leftover text is kept in the disabled entry but not stored as the
    // method.
    pick_method(*d, "other");
    d->pay_method_custom_var.set(m.custom);
    pick_method(*d, m.pick);
    EXPECT_EQ(d->pay_method_custom_entry.cget("-state").str(), m.entry_state);
    EXPECT_EQ(d->pay_method_custom_var.get(), m.custom);  // never cleared
    d->pay_amount_var.set("10");
    d->pay_note_var.set("   ");
    invoke(d->save_payment_button);
    const auto newest = payments::list_for_invoice(bill2);
    ASSERT_FALSE(newest.empty());
    bool found = false;
    // Looks through the whole list instead of trusting its order, as the payments share one date.
    // The stored methods differ from row to row, so a match cannot come from an earlier round.
    for (const auto& p : newest) found = found || p.text("method") == m.stored;
    EXPECT_TRUE(found);
    EXPECT_EQ(d->pay_method_var.get(), m.pick);  // kept after the save
  }
  for (const auto& p : payments::list_for_invoice(bill2)) {
    EXPECT_EQ(p.text("date"), "2025-01-05");  // day first, stored as YYYY-MM-DD
    // A note of blanks only is stored as NULL, not as an empty text.
    EXPECT_TRUE(p["note"].is_null());
    EXPECT_EQ(p.integer("synced"), 0);
  }
  EXPECT_EQ(invoices::get_by_id(bill2)->integer("dirty"), 1);
}

// The payment form takes amounts up to the one bound of all amounts and none that would be
// stored as a ৳0.00 payment; Bengali digits are read as any others.
TEST_F(CustomerFile, PaymentAmountsWithinTheBound) {
  // The bill itself stands at the bound, so amounts above it also exceed the balance due. The
  // expected message shows that the bound is checked first.
  const std::string bill = add_bill(customer_, "INV-001", "2025-01-01", 999999999.99);
  auto d = open();
  const std::string too_large = "The amount must not be more than ৳999,999,999.99.";
  const std::string too_small = "The amount must be at least ৳0.01.";
  struct Case {
    std::string amount;
    std::string message;  // "" = stored
    double stored = 0;
  };
  // The three stored amounts use up the bill exactly: 1,234.50 + 0.01 + 999,998,765.48 =
  // 999,999,999.99. Changing one of them breaks the check for a zero balance at the end.
  const Case cases[] = {
      {"1000000000.00", too_large}, {"1e20", too_large},      {"1e308", too_large},
      {"0.004", too_small},         {"1e-300", too_small},    {"-0", "Enter an amount."},
      {"১২৩৪.৫০", "", 1234.5},      {"0.005", "", 0.01},     {"999998765.48", "", 999998765.48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    gui_.clear_dialogs();
    const auto before = payments::list_for_invoice(bill).size();
    d->pay_amount_var.set(c.amount);
    invoke(d->save_payment_button);
    if (!c.message.empty()) {
      EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid input: " + c.message});
      EXPECT_EQ(payments::list_for_invoice(bill).size(), before);
      EXPECT_EQ(d->pay_amount_var.get(), c.amount);
      continue;
    }
    EXPECT_TRUE(boxes().empty());
    const auto stored = payments::list_for_invoice(bill);
    ASSERT_EQ(stored.size(), before + 1);
    // Looks for the exact stored value. MAX over no matching row gives NULL, so an amount stored
    // even slightly differently fails here.
    EXPECT_EQ(db().query_one("SELECT MAX(amount) AS a FROM payments WHERE amount = ?", {c.stored})->real("a"),
              c.stored);
  }
  EXPECT_EQ(invoices::get_by_id(bill)->real("due_amount"), 0.0);  // 999,999,999.99 paid in full
}

// Payments of 0.005, 0.005, 0.004 and 1.115 on one bill: each is kept as its figure shows it
// (৳0.01, ৳0.01, refused, ৳1.11), so the bill's paid amount is their sum and the cards and the
// ledger add up.
TEST_F(CustomerFile, PaymentsAreKeptInWholePaisaAndAddUpToTheBillsPaidAmount) {
  const std::string bill = add_bill(customer_, "INV-001", "2025-01-01", 10);
  auto d = open();
  d->pay_date_var.set("2025-01-02");
  // The boxes are deliberately not cleared between rounds: exactly one message after four attempts
  // shows that only 0.004, which would round to 0.00, was refused.
  for (const char* typed : {"0.005", "0.005", "0.004", "1.115"}) {
    d->pay_amount_var.set(typed);
    invoke(d->save_payment_button);
  }
  EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid input: The amount must be at least ৳0.01."});
  std::vector<double> stored;
  for (const auto& p : payments::list_for_invoice(bill)) stored.push_back(*p.real("amount"));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<double>{0.01, 0.01, 1.11}));
  const auto row = *invoices::get_by_id(bill);
  // Exact comparison: 0.01 + 0.01 + 1.11 must be kept as 1.13, without the stray last digits a
  // plain sum of doubles can leave.
  EXPECT_EQ(row.real("paid_amount"), 1.13);
  EXPECT_EQ(row.real("due_amount"), 8.87);
  EXPECT_EQ(cards(*d),
            (std::vector<std::string>{"Invoices=1", "Total Billed=৳10.00", "Paid=৳1.13", "Current Due=৳8.87"}));
  std::vector<std::string> paid_column;
  for (const auto& ledger_row : table_rows(d->ledger_tree)) {
    // Column 1 is the row's type and column 5 its paid amount; the bill's own row is skipped
    // because its paid cell repeats the sum.
    if (ledger_row.at(1) == "Payment") paid_column.push_back(ledger_row.at(5));
  }
  std::sort(paid_column.begin(), paid_column.end());
  EXPECT_EQ(paid_column, (std::vector<std::string>{"৳0.01", "৳0.01", "৳1.11"}));
}

// Bills pulled from the web service keep amounts no form takes; totals of them that are not
// finite, or too long to print, are shown as an error on the cards, the ledger and the picker,
// never as "inf".
TEST_F(CustomerFile, PulledHugeAmountsShowAnErrorNotInf) {
  // Each amount is finite but has over 300 digits; their sum, 2.7e308, is beyond the largest
  // double and becomes infinity. Both ways of being unshowable are covered.
  for (const auto& [id, amount] : {std::pair{"web-1", 1e308}, std::pair{"web-2", 1.7e308}}) {
    // Written by SQL because the forms refuse such amounts. Paid stays 0, so the Paid card must
    // still show a normal figure beside the two errors.
    db().execute(
        "INSERT INTO invoices (id, customer_id, invoice_no, date, amount, paid_amount, due_amount, updated_at, dirty) "
        "VALUES (?, ?, ?, '2025-01-01', ?, 0, ?, '2025-01-01T00:00:00', 0)",
        {std::string(id), customer_, std::string(id), amount, amount});
  }
  auto d = open();
  const std::string error = app::currency::NOT_SHOWABLE_TEXT;
  EXPECT_EQ(cards(*d), (std::vector<std::string>{"Invoices=2", "Total Billed=" + error, "Paid=৳0.00",
                                                 "Current Due=" + error}));
  EXPECT_EQ(picker(*d), (std::vector<std::string>{"web-1 — due " + error, "web-2 — due " + error}));
  for (const auto& row : table_rows(d->ledger_tree)) {
    for (const auto& cell : row) EXPECT_EQ(cell.find("inf"), std::string::npos) << cell;
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(CustomerFile, PickerThresholdAndTheChosenBillSurvivesSearchAndReloads) {
  const std::string old_bill = add_bill(customer_, "INV-001", "2025-01-01", 500);
  // Leaves 0.01 due, the smallest balance the picker is expected to offer; the next bill is set to
  // 0.009 and must be left out.
  const std::string tiny = add_bill(customer_, "INV-002", "2025-02-01", 100, 99.99);
  const std::string residue = add_bill(customer_, "INV-003", "2025-03-01", 100, 100);
  const std::string newest = add_bill(customer_, "INV-004", "2025-04-01", 800);
  // Done before the screen opens, so its first load already sees the altered balance.
  db().execute("UPDATE invoices SET due_amount = 0.009 WHERE id = ?", {residue});
  auto d = open();
  EXPECT_EQ(picker(*d), (std::vector<std::string>{"INV-004 — due ৳800.00", "INV-002 — due ৳0.01",
                                                  "INV-001 — due ৳500.00"}));
  // The ids must follow the labels' order, newest bill first, because the position picked in the
  // list is what identifies the bill.
  EXPECT_EQ(d->_invoice_ids_for_payment, (std::vector<std::string>{newest, tiny, old_bill}));
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-004 — due ৳800.00");  // the newest due bill

  // The clerk chooses the oldest bill, then searches the ledger before typing the amount.
  d->pay_invoice_combo("current", 2);
  // Moving the combobox with "current" sends no selection event, so it is generated here as a
  // user's choice would do.
  testing_support::generate(d->pay_invoice_combo, "<<ComboboxSelected>>");
  tk::call("focus", "-force", d->ledger_search_entry.path());
  testing_support::type_into(d->ledger_search_entry, "INV-001");
  EXPECT_EQ(table_rows(d->ledger_tree).size(), 1u);
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-001 — due ৳500.00");
  d->pay_amount_var.set("200");
  invoke(d->save_payment_button);
  // The payment must reach the bill chosen before the search; a search that reset the picker would
  // have sent it to INV-004.
  EXPECT_EQ(payments::list_for_invoice(old_bill).size(), 1u);
  EXPECT_TRUE(payments::list_for_invoice(newest).empty());
  // Still due, still chosen; the search still applies to the reloaded ledger.
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-001 — due ৳300.00");
  // The reloaded ledger now has the bill and its new payment, both found by the bill's number.
  EXPECT_EQ(table_rows(d->ledger_tree).size(), 2u);
  // A reload from outside (a sync) keeps it too; once paid off, the first due bill is chosen.
  d->_refresh();
  // The label changed from ৳500.00 to ৳300.00 with the payment, so the choice cannot be carried
  // over by comparing label texts.
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-001 — due ৳300.00");
  d->pay_amount_var.set("300");
  invoke(d->save_payment_button);
  EXPECT_EQ(d->pay_invoice_var.get(), "INV-004 — due ৳800.00");
}

TEST_F(CustomerFile, StoreFailuresShowTheReasonAndKeepWhatWasTyped) {
  auto d = open();
  // Must come before the triggers below, which make each later insert of a bill fail.
  const std::string bill = add_bill(customer_, "INV-001", "2025-01-01", 1000);
  d->_refresh();
  // RAISE(ABORT) fails the insert and undoes that statement; its text becomes the database error,
  // which the box is expected to pass on.
  db().execute("CREATE TRIGGER fail_bills BEFORE INSERT ON invoices BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  db().execute("CREATE TRIGGER fail_payments BEFORE INSERT ON payments BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

  d->inv_no_var.set("N-9");
  d->_item_rows[0]->particular_var.set("Freight");
  d->_item_rows[0]->amount_var.set("75");
  d->inv_paid_var.set("5");
  // The second button works on the same typed values without setting them again, which holds only
  // if the first failure cleared nothing.
  for (const tk::Widget* button : {&d->save_button, &d->save_print_button}) {
    gui_.clear_dialogs();
    invoke(*button);
    // The error may be shown only after the event loop has run, so the test waits for a box
    // instead of reading it right after the click.
    ASSERT_TRUE(testing_support::pump_until([&] { return !boxes().empty(); }));
    EXPECT_EQ(gui_.dialogs_of("tk_messageBox")[0].option("title"), "Error");
    EXPECT_NE(boxes()[0].find("disk is full"), std::string::npos) << boxes()[0];
    EXPECT_EQ(d->inv_no_var.get(), "N-9");
    EXPECT_EQ(d->_item_rows[0]->amount_var.get(), "75");
    EXPECT_EQ(d->inv_paid_var.get(), "5");
  }
  gui_.clear_dialogs();
  d->pay_amount_var.set("40");
  invoke(d->save_payment_button);
  ASSERT_TRUE(testing_support::pump_until([&] { return !boxes().empty(); }));
  EXPECT_NE(boxes()[0].find("disk is full"), std::string::npos);
  EXPECT_EQ(d->pay_amount_var.get(), "40");
  EXPECT_EQ(invoices::get_by_id(bill)->real("paid_amount"), 0);  // nothing half-written
  // The one bill is the one added before the triggers; neither failed save left another behind.
  EXPECT_EQ(invoices::list_for_customer(customer_).size(), 1u);
}

TEST_F(CustomerFile, CreateCustomerFailureKeepsTheForm) {
  auto& s = screen();
  db().execute("CREATE TRIGGER fail_customers BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  s.name_var.set("নতুন গ্রাহক");
  s.mobile_var.set("01800");
  invoke(*testing_support::find_by_text("Create Customer File", s.frame()));
  ASSERT_TRUE(testing_support::pump_until([&] { return !boxes().empty(); }));
  EXPECT_NE(boxes()[0].find("disk is full"), std::string::npos);
  EXPECT_EQ(s.name_var.get(), "নতুন গ্রাহক");
  EXPECT_EQ(s.mobile_var.get(), "01800");
  // After a failure the screen must stay on the list with its form, instead of moving on to a
  // customer file that was not created.
  EXPECT_TRUE(s.list_view_showing());
}

TEST_F(CustomerFile, TypicalRoad) {
  // Open the customer from the list, raise a bill of three items with 500 paid now, take a
  // later payment, and read the ledger and the cards: everything awaits the next push.
  auto& s = screen();
  s.tree()("selection", "set", items(s.tree())[0]);
  invoke(*testing_support::find_by_text("Open (or double-click a row)", s.frame()));
  // Borrowed from the list screen, unlike the screens the other tests own, and not used after the
  // step back to the list.
  CustomerDetailScreen& d = *s.current_detail_screen();
  EXPECT_EQ(d.inv_no_var.get(), "INV-001");
  EXPECT_EQ(d.inv_date_var.get(), app::ui::today_iso());
  d.inv_date_var.set("2025-05-10");
  // A fresh form has one item row; two more are needed before the loop below writes to indexes 0
  // to 2.
  d._add_item_row();
  d._add_item_row();
  const std::pair<const char*, const char*> lines[] = {{"Customs clearing", "3000"}, {"বন্দর চার্জ", "1200.50"}, {"Transport", "799.5"}};
  for (int i = 0; i < 3; ++i) {
    d._item_rows[i]->particular_var.set(lines[i].first);
    d._item_rows[i]->amount_var.set(lines[i].second);
  }
  EXPECT_EQ(d.inv_total_var.get(), "৳5,000.00");
  d.inv_paid_var.set("500");
  invoke(d.save_print_button);
  testing_support::pump();
  // Printing stops for want of a printer, but the bill is saved first, as the ledger below shows.
  EXPECT_EQ(boxes(), std::vector<std::string>{"No printer: Choose a printer in Printer Settings."});
  gui_.clear_dialogs();
  d.pay_date_var.set("2025-05-20");
  d.pay_amount_var.set("1500");
  pick_method(d, "bKash");
  invoke(d.save_payment_button);
  EXPECT_TRUE(boxes().empty());

  const auto bill = invoices::list_for_customer(customer_).at(0);
  // The 5,000.00 bill has 500 paid at creation and 1,500 later, so its row shows 2,000.00 paid and
  // 3,000.00 due, and both payments follow as rows of their own.
  EXPECT_EQ(table_rows(d.ledger_tree),
            (std::vector<std::vector<std::string>>{
                {"2025-05-10", "Invoice", "INV-001", "Customs clearing, বন্দর চার্জ, Transport", "৳5,000.00", "৳2,000.00", "৳3,000.00"},
                {"2025-05-10", "Payment", "INV-001", "cash", "—", "৳500.00", "—"},
                {"2025-05-20", "Payment", "INV-001", "bKash", "—", "৳1,500.00", "—"},
            }));
  EXPECT_EQ(cards(d), (std::vector<std::string>{"Invoices=1", "Total Billed=৳5,000.00", "Paid=৳2,000.00",
                                               "Current Due=৳3,000.00"}));
  EXPECT_EQ(d.pay_invoice_var.get(), "INV-001 — due ৳3,000.00");
  EXPECT_EQ(bill.integer("dirty"), 1);
  // The advance counts as a payment of its own beside the later one, and the customer added by the
  // fixture is also still waiting to be pushed.
  EXPECT_EQ(payments::list_unsynced().size(), 2u);
  EXPECT_EQ(app::customers_repo::list_dirty().size(), 1u);

  invoke(*testing_support::find_by_text("← Customer List", d.content()));
  settle();
  // Back on the list, the customer's row must already show the new bill count and balance, without
  // a manual reload.
  EXPECT_EQ(table_rows(s.tree()).at(0),
            (std::vector<std::string>{"CUS-001", "রহিম উদ্দিন", "01711000000", "Rahim Traders", "1", "৳3,000.00"}));
}

}  // namespace
