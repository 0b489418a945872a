// Printing a bill from the customer file and opening its attachments: real screen, real
// database, the real bill printer over a fake spooler and a fake opener; PDFs read by pdfinfo.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "app/api/sync.h"
#include "app/custom_layout.h"
#include "app/platform/print_spooler.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/platform/shell_open.h"
#include "app/printing/documents.h"
#include "app/printing/invoice.h"
#include "app/printing/printers.h"
#include "app/printing/settings.h"
#include "app/ui/attachments_dialog.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/invoice_print_args.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/lifetime.h"
#include "customers_fixture.h"
#include "support/fake_print_spooler.h"
#include "support/fake_web_service.h"
#include "support/hung_print_server.h"
#include "support/image_fixtures.h"
#include "support/own_time.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;
namespace platform = app::platform;
namespace printing = app::printing;
namespace invoices = app::invoices_repo;
using app::ui::CustomerDetailScreen;
using customers_ui::CustomersUiTest;
using customers_ui::items;
using customers_ui::item_tags;
using testing_support::invoke;
using testing_support::run_command;
using testing_support::shell_quote;

constexpr const char* kSelectRow = "Select a row: Select an invoice row from the ledger.";
constexpr const char* kNoPrinter = "No printer: Choose a printer in Printer Settings.";
constexpr const char* kPdfPrinter = "Microsoft Print to PDF";
constexpr const char* kThermal = "Thermal_80";

// pdfinfo's page count and whether the first page is A4.
struct PdfFacts {
  int pages = 0;
  bool a4 = false;
};
PdfFacts pdf_facts(const fs::path& pdf) {
  const std::string info = run_command("pdfinfo " + shell_quote(pdf.string()));
  PdfFacts facts;
  if (const auto at = info.find("Pages:"); at != std::string::npos) facts.pages = std::stoi(info.substr(at + 6));
  facts.a4 = info.find("(A4)") != std::string::npos;
  return facts;
}

class CustomerPrint : public CustomersUiTest {
 protected:
  CustomerPrint() {
    spooler->printers = {kThermal, kPdfPrinter};
    platform::set_shell_open_for_testing(opener);
    customer_ = add_customer("CUS-001", "রহিম উদ্দিন", "01711000000", "Rahim Traders");
  }
  ~CustomerPrint() override {
    platform::set_shell_open_for_testing(nullptr);
    tk::release_self_owned();
  }

  std::unique_ptr<CustomerDetailScreen> open_file() const { return open_file_of(customer_); }
  // The ledger item of the record `id`.
  static std::string row_of(const CustomerDetailScreen& d, const std::string& id) {
    for (const std::string& item : items(d.ledger_tree)) {
      if (item_tags(d.ledger_tree, item).at(1) == id) return item;
    }
    ADD_FAILURE() << "no ledger row for " << id;
    return "";
  }
  static void select(const CustomerDetailScreen& d, const std::vector<std::string>& rows) {
    std::vector<tk::Obj> objs(rows.begin(), rows.end());
    d.ledger_tree("selection", "set", tk::make_list(objs));
  }
  static void print_selected(CustomerDetailScreen& d) {
    invoke(d.print_button);
    testing_support::pump_until([&] { return !tk::is_busy(d.print_button); });
  }

  std::shared_ptr<testing_support::FakePrintSpooler> spooler = std::make_shared<testing_support::FakePrintSpooler>();
  testing_support::ScopedPrintSpooler spooler_scope{spooler};
  std::shared_ptr<platform::FakeShellOpen> opener = std::make_shared<platform::FakeShellOpen>();
  std::string customer_;
};

TEST_F(CustomerPrint, TheTopmostSelectedRowDecidesAndMustBeABill) {
  printing::set_configured_printer(kThermal);
  const std::string older = add_bill(customer_, "INV-A", "2025-01-01", 1000, 100);  // + its advance
  const std::string newer = add_bill(customer_, "INV-B", "2025-02-01", 2000);
  const std::string advance = app::payments_repo::list_for_invoice(older).at(0).text("id").value();
  auto d = open_file();

  invoke(d->print_button);  // nothing selected
  invoke(d->attachments_button);
  select(*d, {row_of(*d, advance), row_of(*d, newer)});  // a payment row on top
  invoke(d->print_button);
  invoke(d->attachments_button);
  EXPECT_EQ(boxes(), std::vector<std::string>(4, kSelectRow));
  EXPECT_TRUE(spooler->jobs.empty());
  EXPECT_EQ(tk::self_owned_count(), 0u);

  gui_.clear_dialogs();
  select(*d, {row_of(*d, newer), row_of(*d, older)});  // two bills: the upper one prints
  d->print_button("invoke");  // a double click prints once: the second click finds it busy
  d->print_button("invoke");
  testing_support::pump_until([&] { return !tk::is_busy(d->print_button); });
  ASSERT_EQ(spooler->jobs.size(), 1u);
  EXPECT_EQ(spooler->jobs[0].printer, kThermal);
  EXPECT_NE(spooler->jobs[0].data.find("Invoice No: INV-A\n"), std::string::npos);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Print: Invoice sent to the printer."});
  EXPECT_TRUE(opener->opened.empty());

  // "Manage Attachments" opens the dialog of that same bill, over the customer file.
  invoke(d->attachments_button);
  ASSERT_EQ(tk::self_owned_count(), 1u);
  const std::string dialog = tk::call("grab", "current").str();
  EXPECT_EQ(tk::call("wm", "title", dialog).str(), "Invoice Attachments");
  EXPECT_EQ(tk::call("winfo", "parent", dialog).str(), d->frame().path());
}

TEST_F(CustomerPrint, WithoutAPrinterNothingIsReadOrPrintedAndSaveAndPrintKeepsTheBill) {
  const std::string bill = add_bill(customer_, "INV-A", "2025-01-01", 1000);
  auto d = open_file();
  for (const std::optional<std::string>& setting : {std::optional<std::string>(), std::optional<std::string>("")}) {
    printing::set_configured_printer(setting);
    gui_.clear_dialogs();
    select(*d, {row_of(*d, bill)});
    print_selected(*d);
    EXPECT_EQ(boxes(), std::vector<std::string>{kNoPrinter});
    EXPECT_EQ(gui_.dialogs_of("tk_messageBox").at(0).option("icon"), "warning");
  }

  gui_.clear_dialogs();
  d->_item_rows[0]->particular_var.set("Customs clearing");
  d->_item_rows[0]->amount_var.set("750");
  invoke(d->save_print_button);
  testing_support::pump_until([&] { return !tk::is_busy(d->save_print_button); });
  EXPECT_EQ(boxes(), std::vector<std::string>{kNoPrinter});
  EXPECT_EQ(invoices::list_for_customer(customer_).size(), 2u);
  EXPECT_EQ(items(d->ledger_tree).size(), 2u);
  EXPECT_TRUE(spooler->jobs.empty());
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(CustomerPrint, APdfPrinterSavesOneA4PdfNamedAfterTheBillOpensItOnceAndChangesNothing) {
  printing::set_configured_printer(kPdfPrinter);
  const std::string bill = add_bill(customer_, "INV-2025-07", "2025-01-01", 4500.5, 500);
  const auto before = invoices::get_by_id(bill);
  auto d = open_file();
  select(*d, {row_of(*d, bill)});
  print_selected(*d);

  const fs::path pdf = printing::_documents_dir() / "INV-2025-07.pdf";
  EXPECT_EQ(boxes(), std::vector<std::string>{"Print: PDF saved:\n" + pdf.string()});
  EXPECT_EQ(gui_.dialogs_of("tk_messageBox").at(0).option("parent"), d->frame().path());
  ASSERT_EQ(opener->opened, std::vector<fs::path>{pdf});
  const PdfFacts facts = pdf_facts(pdf);
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.a4);
  EXPECT_TRUE(spooler->jobs.empty());  // a document printer never gets receipt bytes
  const auto after = invoices::get_by_id(bill);
  for (const char* column : {"dirty", "amount", "paid_amount", "due_amount", "updated_at"}) {
    EXPECT_EQ((*after)[column].text(), (*before)[column].text()) << column;
  }
  EXPECT_EQ(printing::get_configured_printer(), kPdfPrinter);
}

TEST_F(CustomerPrint, TheBillPrintersFailureTextIsShownUnchanged) {
  const std::string bill = add_bill(customer_, "INV-A", "2025-01-01", 1000);
  auto d = open_file();
  select(*d, {row_of(*d, bill)});
  for (const char* printer : {"Gone_Printer", kThermal}) {
    SCOPED_TRACE(printer);
    printing::set_configured_printer(printer);
    if (std::string(printer) == kThermal) spooler->failure = "the printer is out of paper";
    // What the bill printer itself answers for this bill, as the oracle of the box's text.
    const auto expected = printing::print_invoice(
        app::ui::invoice_print_args(*invoices::get_by_id(bill), *app::customers_repo::get_by_id(customer_)));
    ASSERT_FALSE(expected.ok);
    ASSERT_EQ(expected.error->rfind("Print failed: ", 0), 0u);
    gui_.clear_dialogs();
    print_selected(*d);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Print failed: " + *expected.error});
    EXPECT_EQ(gui_.dialogs_of("tk_messageBox").at(0).option("icon"), "error");
  }
  EXPECT_TRUE(spooler->jobs.empty());
}

TEST_F(CustomerPrint, ABillRemovedWhileItsRowIsShownPrintsNothingAndSaysNothing) {
  printing::set_configured_printer(kThermal);
  const std::string bill = add_bill(customer_, "INV-A", "2025-01-01", 1000);
  auto d = open_file();
  select(*d, {row_of(*d, bill)});
  invoices::delete_invoice(bill);
  print_selected(*d);
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(spooler->jobs.empty());
}

TEST_F(CustomerPrint, TypicalRoadToPaperAndToTheWebService) {
  // From the customer list: a bill with an advance, "Save & Print" to a PDF printer, a later
  // payment, "Print Selected Invoice" again, then a sync pushes all four records.
  printing::set_configured_printer(kPdfPrinter);
  auto& s = screen();
  s.tree()("selection", "set", items(s.tree())[0]);
  invoke(*testing_support::find_by_text("Open (or double-click a row)", s.frame()));
  CustomerDetailScreen& d = *s.current_detail_screen();
  const std::string number = d.inv_no_var.get();
  d.inv_date_var.set("2025-05-10");
  d._add_item_row();
  d._item_rows[0]->particular_var.set("Customs clearing");
  d._item_rows[0]->amount_var.set("3000");
  d._item_rows[1]->particular_var.set("বন্দর চার্জ");
  d._item_rows[1]->amount_var.set("2000");
  d.inv_paid_var.set("500");
  invoke(d.save_print_button);
  testing_support::pump_until([&] { return !tk::is_busy(d.save_print_button); });

  const fs::path pdf = printing::_documents_dir() / (number + ".pdf");
  EXPECT_EQ(boxes(), std::vector<std::string>{"Print: PDF saved:\n" + pdf.string()});
  EXPECT_EQ(pdf_facts(pdf).pages, 1);
  const std::string bill = invoices::list_for_customer(customer_).at(0).text("id").value();

  gui_.clear_dialogs();
  d.pay_date_var.set("2025-05-20");
  d.pay_amount_var.set("1500");
  invoke(d.save_payment_button);
  EXPECT_TRUE(boxes().empty());
  select(d, {row_of(d, bill)});
  print_selected(d);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Print: PDF saved:\n" + pdf.string()});
  EXPECT_EQ(opener->opened, (std::vector<fs::path>{pdf, pdf}));
  const PdfFacts facts = pdf_facts(pdf);
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.a4);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(printing::_documents_dir()), {}),
            std::vector<fs::path>{pdf});

  testing_support::FakeWebService fake;
  app::database::set_config("api_base_url", fake.base_url());
  const auto result = app::sync::sync_now();
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  const auto records = fake.records();
  ASSERT_EQ(records["tarnlowCustomers"].size(), 1u);
  EXPECT_EQ(records["tarnlowCustomers"][0]["id"], customer_);
  ASSERT_EQ(records["tarnlowInvoices"].size(), 1u);
  EXPECT_EQ(records["tarnlowInvoices"][0]["invoiceNo"], number);
  EXPECT_EQ(records["tarnlowInvoices"][0]["amount"], 5000.0);
  EXPECT_EQ(records["tarnlowInvoices"][0]["paidAmount"], 2000.0);
  EXPECT_EQ(records["tarnlowInvoices"][0]["dueAmount"], 3000.0);
  ASSERT_EQ(records["tarnlowPayments"].size(), 2u);
  std::multiset<double> paid;
  for (const auto& p : records["tarnlowPayments"]) paid.insert(p["amount"].get<double>());
  EXPECT_EQ(paid, (std::multiset<double>{500.0, 1500.0}));
  EXPECT_EQ(app::payments_repo::list_unsynced().size(), 0u);
}

// Drawing a bill ran on the window's thread: megabyte texts held it 25 s, a 1 x 100,000 px
// letterhead 5.8 s and an 89-megapixel logo 3.2 s at every print. Now the window answers
// throughout, and megabyte texts print a few pages.
TEST_F(CustomerPrint, TheWindowAnswersWhileHugeBillsPrint) {
  printing::set_configured_printer(kPdfPrinter);
  testing_support::TempDir files;
  const fs::path strip = files.path() / "letterhead.png";
  testing_support::write_grey_png(strip, 1, 100000, 200);
  const fs::path photo = files.path() / "logo.png";
  testing_support::write_grey_png(photo, 9434, 9434, 120);  // 89 megapixels

  std::string huge;
  while (huge.size() < (1u << 20)) huge += "রহিম Traders ";
  const std::string big = add_customer("CUS-BIG", huge, huge, huge);
  std::string note;
  for (int i = 0; i < 10000; ++i) note += "line " + std::to_string(i) + "\n";
  const std::string bill = add_bill(big, "INV-BIG", "2025-01-01", 1000);
  db().execute("UPDATE customers SET address = ? WHERE id = ?", {huge, big});
  db().execute("UPDATE invoices SET note = ?, awb = ? WHERE id = ?", {note, huge, bill});
  db().execute("UPDATE invoice_items SET particular = ? WHERE invoice_id = ?", {huge, bill});

  // What the window itself does for a print: it reads the bill, its customer and their texts
  // before a worker draws. With megabyte texts that is most of its answer, and a sanitizer
  // build makes it ten times slower; the bound on that case follows this same run's reading.
  using std::chrono::milliseconds;
  std::vector<milliseconds> reads;
  for (int i = 0; i < 3; ++i) {
    const testing_support::OwnTime own;
    const auto args = app::ui::invoice_print_args(*invoices::get_by_id(bill), *app::customers_repo::get_by_id(big));
    EXPECT_FALSE(args.items.get().empty());
    reads.push_back(own.elapsed());
  }
  std::sort(reads.begin(), reads.end());
  std::printf("[ reading  ] the bill with megabyte texts: %lld ms of the window's own time (median of 3)\n",
              static_cast<long long>(reads[1].count()));

  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::chrono::milliseconds floor;  // of the bound on the window's longest answer
  };
  const Case cases[] = {
      {"megabyte texts", [] {}, std::max<milliseconds>(milliseconds(250), 4 * reads[1])},
      {"a 1 x 100,000 px letterhead",
       [&] {
         auto layout = app::custom_layout::get_custom_layout();
         layout["enabled"] = true;
         layout["background_image_path"] = strip.string();
         app::custom_layout::set_custom_layout(layout);
       },
       milliseconds(100)},
      {"an 89-megapixel logo", [&] { printing::set_configured_logo_path(photo.string()); }, milliseconds(100)},
  };
  auto d = open_file_of(big);
  const fs::path pdf = printing::_documents_dir() / "INV-BIG.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up();
    gui_.clear_dialogs();
    select(*d, {row_of(*d, bill)});
    const auto start = std::chrono::steady_clock::now();
    {
      const testing_support::AnswerProbe probe;
      invoke(d->print_button);
      EXPECT_TRUE(tk::is_busy(d->print_button));
      ASSERT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(d->print_button); }, std::chrono::seconds(120)));
      const auto took = testing_support::milliseconds_since(start);
      std::printf("[ print    ] %s: %lld ms to the outcome\n", c.what, static_cast<long long>(took.count()));
      // Drawing on the window's thread holds it for most of the print's time (570 of 810 ms and
      // 650 of 960 ms under a load of 65 on 8 cores), however fast or loaded the machine; a
      // worker leaves it answering in some 10-40 ms of its own (the probe leaves out the window's
      // waits for a CPU, not its waits for a starved X server). The megabyte texts print too
      // quickly to tell (140 ms of 319 seen beside a build), the window's reading being half of
      // it: their floor, four times that reading, only catches a window held for long; the two
      // pictures catch drawing on the window's thread.
      EXPECT_LT(probe.report(std::string("printing a bill with ") + c.what),
                std::max<milliseconds>(c.floor, took / 4));
    }
    EXPECT_EQ(boxes(), std::vector<std::string>{"Print: PDF saved:\n" + pdf.string()});
    const PdfFacts facts = pdf_facts(pdf);
    EXPECT_TRUE(facts.a4);
    EXPECT_GE(facts.pages, 2);
    EXPECT_LE(facts.pages, 12);
  }
}

// A print that waits on a print server that never answers: the window answers, "Save & Print"
// clicked again meanwhile neither saves nor prints, and the outcome of a print whose customer
// file was closed meanwhile shows over the main window.
TEST_F(CustomerPrint, APrintWaitingOnTheServerTakesNoSecondBillAndOutlivesItsFile) {
  using std::chrono::milliseconds;
  testing_support::HungPrintServer hung;
  testing_support::ScopedPrintSpooler real(platform::make_cups_spooler());
  if (!printing::printing_available()) GTEST_SKIP() << "libcups is not installed";
  const platform::ScopedSpoolerTimeouts timeouts({milliseconds(1500), milliseconds(1500)});
  printing::set_configured_printer(kThermal);
  const std::string failed = "Print failed: Print failed: The print server " + hung.address() +
                             " did not answer within 1.5 seconds.";

  auto d = open_file();
  const auto fill_form = [&](const std::string& number) {
    d->inv_no_var.set(number);
    d->_item_rows[0]->particular_var.set("Customs clearing");
    d->_item_rows[0]->amount_var.set("750");
  };
  fill_form("INV-ONE");
  {
    const testing_support::AnswerProbe probe;
    invoke(d->save_print_button);
    ASSERT_TRUE(tk::is_busy(d->save_print_button));
    // A second click let through (the command called as a click would) on a filled form.
    fill_form("INV-TWO");
    tk::call(d->save_print_button.cget("-command").str());
    ASSERT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(d->save_print_button); },
                                            std::chrono::seconds(20)));
    // Waited for on the window's thread, the print held it for all of the server's 1.5 s
    // deadline and more (2.6 s here); half the deadline is clear of what a loaded or sanitized
    // run takes to answer.
    EXPECT_LT(probe.report("Save & Print waiting on a silent print server"), milliseconds(750));
  }
  EXPECT_EQ(boxes(), std::vector<std::string>{failed});
  const auto bills = invoices::list_for_customer(customer_);
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].text("invoice_no"), "INV-ONE");

  gui_.clear_dialogs();
  select(*d, {row_of(*d, bills[0].text("id").value())});
  invoke(d->print_button);
  ASSERT_TRUE(tk::is_busy(d->print_button));
  // The clerk opens another customer: this file goes as the list closes it.
  const tk::Widget file = d->frame();
  tk::dispose(std::move(d));
  file.destroy();
  ASSERT_TRUE(testing_support::pump_until([&] { return !boxes().empty(); }, std::chrono::seconds(20)));
  testing_support::pump();
  EXPECT_EQ(boxes(), std::vector<std::string>{failed});
  EXPECT_EQ(gui_.dialogs_of("tk_messageBox").at(0).option("parent"), ".");
}

}  // namespace
