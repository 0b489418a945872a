// The customer list: the create form, the search, the table and the switch to a file.

#include "customers_fixture.h"

#include "app/utils/currency.h"
#include "app/utils/text.h"

namespace {

using namespace customers_ui;
namespace customers = app::customers_repo;
using testing_support::find_by_text;
using testing_support::invoke;
using testing_support::type_into;

using CustomerList = CustomersUiTest;
using namespace std::string_literals;

TEST_F(CustomerList, CreateFormValidatesTrimsAndSuggestsFreeCodes) {
  // Four customers, one of them removed: COUNT + 1 = CUS-004 is taken by the survivor.
  std::vector<std::string> ids;
  for (const char* code : {"CUS-001", "CUS-002", "CUS-003", "CUS-004"}) ids.push_back(add_customer(code, code));
  customers::delete_customer(ids[1]);
  auto& s = screen();
  const auto create = *find_by_text("Create Customer File", s.frame());

  struct Case {
    std::string name, mobile, company, code;
    std::string box;            // expected error box, "" when stored
    std::string stored_code;    // when stored
  };
  const Case cases[] = {
      {"   ", "017", "", "", "Invalid input: Enter the customer's name.", ""},
      {"রহিম উদ্দিন", "", "", " CUS-003 ", "Invalid input: This customer code already exists.", ""},
      {"Karim", "01711", "Karim & Sons", "", "", "CUS-005"},
      {"  রহিম উদ্দিন  ", "   ", "  ", " X-9 ", "", "X-9"},
      {"Selim", "", "", "", "", "CUS-006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.code);
    if (!s.list_view_showing()) s._show_list();
    gui_.clear_dialogs();
    s.name_var.set(c.name);
    s.mobile_var.set(c.mobile);
    s.company_var.set(c.company);
    s.code_var.set(c.code);
    s.search_var.set("zz");
    const auto before = customers::list_customers().size();
    invoke(create);
    if (!c.box.empty()) {
      EXPECT_EQ(boxes(), std::vector<std::string>{c.box});
      EXPECT_EQ(customers::list_customers().size(), before);
      EXPECT_EQ(s.name_var.get(), c.name);  // nothing cleared
      EXPECT_EQ(s.code_var.get(), c.code);
      EXPECT_TRUE(s.list_view_showing());
      continue;
    }
    EXPECT_TRUE(boxes().empty());
    ASSERT_EQ(customers::list_customers().size(), before + 1);
    ASSERT_NE(s.current_detail_screen(), nullptr);
    const auto row = customers::get_by_id(s.current_detail_screen()->customer_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("customer_code"), c.stored_code);
    EXPECT_EQ(row->text("name"), app::text::strip(c.name));
    for (const char* column : {"mobile", "email", "company", "address"}) {
      const std::string typed = column == std::string("mobile") ? c.mobile : column == std::string("company") ? c.company : "";
      if (app::text::strip(typed).empty()) {
        EXPECT_TRUE((*row)[column].is_null()) << column;
      } else {
        EXPECT_EQ(row->text(column), typed) << column;
      }
    }
    for (const auto* var : {&s.name_var, &s.mobile_var, &s.email_var, &s.company_var, &s.address_var, &s.code_var}) {
      EXPECT_EQ(var->get(), "");
    }
    EXPECT_EQ(s.search_var.get(), "zz");
  }
}

// Text pasted or put into a field by other means is stored safe: a NUL is dropped, a lone
// surrogate becomes one U+FFFD, line breaks in a one-line field become blanks.
TEST_F(CustomerList, PastedAndInsertedTextIsStoredAsValidUtf8WithoutControlCharacters) {
  auto& s = screen();
  paste_into(entry_of(s.frame(), s.name_var), "NUL\0inside"s);
  paste_into(entry_of(s.frame(), s.address_var), "Dhaka\r\nBangladesh\t1207\vAgrabad\u0085Chattogram\u2029BD\x1c");
  entry_of(s.frame(), s.company_var)("insert", "end", tcl_text("A\xED\xA0\x80Z"));
  entry_of(s.frame(), s.mobile_var)("insert", "end", tcl_text("017\xC0\x80\xED\xB0\x80"));
  ASSERT_EQ(s.name_var.get(), "NULinside");  // the field holds what will be saved
  invoke(*find_by_text("Create Customer File", s.frame()));
  EXPECT_TRUE(boxes().empty());
  ASSERT_NE(s.current_detail_screen(), nullptr);
  const auto row = *customers::get_by_id(s.current_detail_screen()->customer_id);
  EXPECT_EQ(row.text("name"), "NULinside");
  EXPECT_EQ(row.text("address"), "Dhaka Bangladesh 1207 Agrabad Chattogram BD");  // stripped at the end
  EXPECT_EQ(row.text("company"), "A\uFFFDZ");
  EXPECT_EQ(row.text("mobile"), "017\uFFFD");
}

// A one-line field shows what will be saved: a pasted line break (a CR LF pair once) as a
// blank, not as nothing, and no control character; the same whether pasted, inserted or set.
TEST_F(CustomerList, AOneLineFieldShowsAPastedLineBreakAsTheBlankItIsSavedAs) {
  auto& s = screen();
  const tk::Widget address = entry_of(s.frame(), s.address_var);
  paste_into(address, "Chattogram\u0085Bangladesh");
  EXPECT_EQ(address("get").str(), "Chattogram Bangladesh");
  address("insert", "end", "\r\n4100\u2028\x1b[1m");
  EXPECT_EQ(address("get").str(), "Chattogram Bangladesh 4100 [1m");
  s.company_var.set("Rahim\vTraders\tLtd");
  EXPECT_EQ(entry_of(s.frame(), s.company_var)("get").str(), "Rahim Traders Ltd");
  EXPECT_EQ(s.address_var.get(), s.address_var.field_text());
}

// A synced record keeps its line breaks as received; the list row, the file's header, the
// ledger and the bill picker show each as a blank and leave other control characters out.
TEST_F(CustomerList, ASyncedRecordsLineBreaksShowAsBlanksOnOneLine) {
  customers::upsert_from_server({{"id", "web-1"}, {"customerCode", "W\x1c" "1"}, {"name", "Rahim\u2028Traders"},
                                 {"mobile", "01711\v000000"}, {"company", "Plot 7\r\nSector 3\x1b"},
                                 {"address", "Uttara\u2029Dhaka\x1c" "1230"}, {"updatedAt", "2025-02-01T00:00:00Z"}});
  app::invoices_repo::upsert_from_server({{"id", "web-i"}, {"customerId", "web-1"}, {"invoiceNo", "INV\u0085" "7"},
                                          {"date", "2025-01-01"}, {"service", "Air\ffreight\x01"}, {"amount", 10},
                                          {"paidAmount", 0}, {"dueAmount", 10}, {"updatedAt", "2025-02-01T00:00:00Z"}});
  EXPECT_EQ(customers::get_by_id("web-1")->text("name"), "Rahim\u2028Traders");  // stored as received

  auto& s = screen();
  const auto rows = table_rows(s.tree());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"W 1", "Rahim Traders", "01711 000000", "Plot 7 Sector 3", "1",
                                               app::currency::format_bdt_on_screen(10)}));
  EXPECT_EQ(screen_testing::shown_rows(s.tree())[0][1], "Rahim Traders");

  s._open_customer("web-1");
  testing_support::pump();
  const tk::Widget& file = s.detail_container();
  EXPECT_TRUE(find_by_text("Rahim Traders", file));
  EXPECT_TRUE(find_by_text("Code: W 1 | Mobile: 01711 000000 | Plot 7 Sector 3", file));
  EXPECT_TRUE(find_by_text("Uttara Dhaka 1230", file));
  const auto ledger = table_rows(s.current_detail_screen()->ledger_tree);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_NE(std::find(ledger[0].begin(), ledger[0].end(), "INV 7"), ledger[0].end());
  EXPECT_NE(std::find(ledger[0].begin(), ledger[0].end(), "Air freight"), ledger[0].end());
  EXPECT_EQ(tk::strings(s.current_detail_screen()->pay_invoice_combo.cget("-values")),
            std::vector<std::string>{"INV 7 — due " + app::currency::format_bdt_on_screen(10)});
}

// A company or mobile that prints nothing shows as an empty one does in the file's header.
TEST_F(CustomerList, TheHeaderLeavesOutACompanyOrMobileThatPrintsNothing) {
  auto& s = screen();
  int n = 0;
  for (const std::string blank : {" "s, "\r\n"s, " \x01\x1b\t"s, "\u200B\uFEFF\u00AD"s}) {
    SCOPED_TRACE(blank);
    const std::string id = "web-" + std::to_string(++n);
    const std::string code = "S-00" + std::to_string(n);
    customers::upsert_from_server({{"id", id}, {"customerCode", code}, {"name", "রহিম উদ্দিন"}, {"mobile", blank},
                                   {"company", blank}, {"address", blank}, {"updatedAt", "2025-02-01T00:00:00Z"}});
    s._open_customer(id);
    testing_support::pump();
    EXPECT_TRUE(find_by_text("Code: " + code, s.detail_container()));
  }
}

TEST_F(CustomerList, SearchAndDueColouring) {
  const std::string a = add_customer("CUS-001", "আনোয়ার হোসেন", "01711-000111", "Dhaka 50% Traders");
  const std::string b = add_customer("B_7", "Bashir Ahmed", std::nullopt, std::nullopt);
  const std::string c = add_customer("C-3", "Chowdhury Imports");
  const std::string d = add_customer("D-4", "Delwar");
  add_bill(a, "A1", "2025-01-01", 100, 99.991);  // due 0.01 after rounding
  add_bill(b, "B1", "2025-01-01", 100, 100);
  db().execute("UPDATE invoices SET due_amount = 0.009 WHERE invoice_no = 'B1'");
  add_bill(c, "C1", "2025-01-01", 100, 100);
  db().execute("UPDATE invoices SET due_amount = -5 WHERE invoice_no = 'C1'");
  add_bill(c, "C2", "2025-01-02", 50, 50);

  auto& s = screen();
  const auto shown = table_rows(s.tree());
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"B_7", "Bashir Ahmed", "", "", "1", "৳0.01"}));
  EXPECT_EQ(shown[1], (std::vector<std::string>{"C-3", "Chowdhury Imports", "", "", "2", "৳-5.00"}));
  EXPECT_EQ(shown[2], (std::vector<std::string>{"D-4", "Delwar", "", "", "0", "৳0.00"}));
  EXPECT_EQ(shown[3], (std::vector<std::string>{"CUS-001", "আনোয়ার হোসেন", "01711-000111", "Dhaka 50% Traders", "1", "৳0.01"}));
  const auto ids = items(s.tree());
  EXPECT_TRUE(item_tags(s.tree(), ids[0]).empty());  // 0.009 is not due
  EXPECT_TRUE(item_tags(s.tree(), ids[1]).empty());  // negative
  EXPECT_TRUE(item_tags(s.tree(), ids[2]).empty());
  EXPECT_EQ(item_tags(s.tree(), ids[3]), std::vector<std::string>{"has_due"});
  EXPECT_EQ(s.tree()("tag", "configure", "has_due", "-foreground").str(), app::ui::styles::RED_600);

  struct Case {
    std::string search;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"bash", {"B_7"}},                    // name, any case
      {"c-3", {"C-3"}},                     // code
      {"000111", {"CUS-001"}},              // mobile
      {"Traders", {}},                      // company is not searched
      {"_", {"B_7", "C-3", "D-4", "CUS-001"}},  // wildcard as typed
      {"%", {"B_7", "C-3", "D-4", "CUS-001"}},
      {" Ahmed", {"B_7"}},                  // spaces take part
      {"Ahmed ", {}},
      {"", {"B_7", "C-3", "D-4", "CUS-001"}},
  };
  const tk::Widget entry = search_entry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    tk::call("focus", "-force", entry.path());
    type_into(entry, c.search);
    settle();
    std::vector<std::string> codes;
    for (const auto& row : table_rows(s.tree())) codes.push_back(row[0]);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(s.row_ids().size(), c.codes.size());
  }
}

// Two pulled bills whose dues add up past what a number holds: the list says the due cannot be
// shown, in the due colour, rather than "৳inf".
TEST_F(CustomerList, ADueThatCannotBeShownIsAnError) {
  const std::string e = add_customer("E-5", "এহসান ট্রেডিং");
  add_bill(e, "E1", "2025-01-01", 100);
  add_bill(e, "E2", "2025-01-02", 100);
  db().execute("UPDATE invoices SET amount = 1.7e308, due_amount = 1.7e308");
  auto& s = screen();
  const auto shown = table_rows(s.tree());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"E-5", "এহসান ট্রেডিং", "", "", "2", app::currency::NOT_SHOWABLE_TEXT}));
  EXPECT_EQ(item_tags(s.tree(), items(s.tree())[0]), std::vector<std::string>{"has_due"});
}

TEST_F(CustomerList, OpenBackAndRefreshCurrent) {
  const std::string a = add_customer("A", "Abul");
  const std::string b = add_customer("B", "Babul");
  auto& s = screen();
  const auto open = *find_by_text("Open (or double-click a row)", s.frame());

  invoke(open);  // nothing selected: nothing happens, no box
  EXPECT_TRUE(s.list_view_showing());
  EXPECT_TRUE(boxes().empty());

  const auto rows = items(s.tree());
  s.tree()("selection", "set", rows[0]);
  invoke(open);
  ASSERT_NE(s.current_detail_screen(), nullptr);
  EXPECT_EQ(s.current_detail_screen()->customer_id, a);
  EXPECT_FALSE(s.list_container().frame().mapped());

  invoke(*find_by_text("← Customer List", s.detail_container()));
  EXPECT_TRUE(s.list_view_showing());
  settle();
  s.tree()("selection", "set", items(s.tree())[1]);
  run_binding(s.tree(), "<Double-1>");
  ASSERT_NE(s.current_detail_screen(), nullptr);
  EXPECT_EQ(s.current_detail_screen()->customer_id, b);
  testing_support::pump();
  EXPECT_EQ(s.detail_container().children().size(), 1u);  // only B's file
  EXPECT_TRUE(find_by_text("Babul", s.detail_container()));
  EXPECT_FALSE(find_by_text("Abul", s.detail_container()));

  // A file whose customer still exists is refreshed in place.
  add_bill(b, "B-1", "2025-02-02", 700);
  s.refresh_current();
  ASSERT_NE(s.current_detail_screen(), nullptr);
  EXPECT_EQ(table_rows(s.current_detail_screen()->ledger_tree).size(), 1u);

  // Once the customer is gone, the list comes back, reloaded.
  customers::delete_customer(b);
  s.refresh_current();
  EXPECT_TRUE(s.list_view_showing());
  settle();
  EXPECT_EQ(table_rows(s.tree()).size(), 1u);

  // In the list view it reloads with the search text applied.
  add_customer("C", "Abdul");
  s.search_var.set("Ab");
  s.refresh_current();
  settle();
  EXPECT_EQ(table_rows(s.tree()).size(), 2u);

  // An id without a customer row shows the notice and a way back.
  s._open_customer("no such customer");
  EXPECT_TRUE(find_by_text("Customer not found.", s.detail_container()));
  invoke(*find_by_text("← Back", s.detail_container()));
  EXPECT_TRUE(s.list_view_showing());
}

}  // namespace
