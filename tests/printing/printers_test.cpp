/*
 * Tests finding printers and sending raw jobs while the spooler behind them is a fake, a gated one
 * or the CUPS one. The spooler is shared state: a test installs its own through ScopedPrintSpooler
 * or set_print_spooler, and the functions under test reach it without being handed it. Two layers
 * are told apart: the spooler itself reports failure by throwing SpoolerError, while the listing
 * functions above it turn failure into an empty list or no value. The tests that talk to a CUPS
 * server start a private or a hung one, and skip when CUPS is not installed.
 */
#include "app/printing/printers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/platform/print_spooler.h"
#include "app/printing/invoice.h"
#include "support/fake_print_spooler.h"
#include "support/hung_print_server.h"
#include "support/watchdog.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace {

namespace printing = app::printing;
using testing_support::FakePrintSpooler;
using testing_support::ScopedPrintSpooler;

TEST(VirtualDocumentPrinter, MarkersAnywhereInAnyLetterCase) {
  // A marker counts inside a longer word ("PDFwriter"), in brackets ("(Fax)") and in mixed case
  // ("xPs").
  for (const char* name : {"Microsoft Print to PDF", "Microsoft XPS Document Writer",
                           "Send To OneNote 2016", "Fax", "Office PDFwriter",
                           "Office Laser MFP (Fax)", "ONENOTE", "xPs"}) {
    EXPECT_TRUE(printing::is_virtual_document_printer(name)) << name;
  }
  // Blanks break a marker up, so "P D F" is an ordinary name, and so is the empty one.
  for (const char* name : {"Thermal Receipt 80mm", "", "EPSON TM-T20", "P D F"}) {
    EXPECT_FALSE(printing::is_virtual_document_printer(name)) << name;
  }
}

TEST(PrinterDiscovery, ListsInSpoolerOrderWithDuplicates) {
  auto fake = std::make_shared<FakePrintSpooler>();
  fake->printers = {"Zeta", "Alpha", "Alpha", "Microsoft Print to PDF"};
  fake->default_name = "Alpha";
  ScopedPrintSpooler scope(fake);
  EXPECT_TRUE(printing::printing_available());
  // Nothing is sorted, merged or filtered: Zeta stays before Alpha, Alpha comes twice, and the
  // virtual PDF printer is kept.
  EXPECT_EQ(printing::list_printer_names(), fake->printers);
  EXPECT_EQ(printing::get_default_printer_name(), "Alpha");
}

TEST(PrinterDiscovery, FailuresBecomeEmptyOrNull) {
  auto fake = std::make_shared<FakePrintSpooler>();
  fake->printers = {"Thermal"};
  fake->default_name = "Thermal";
  ScopedPrintSpooler scope(fake);

  fake->failure = "spooler stopped";
  // A spooler that fails its calls still counts as available; only the answers go missing.
  EXPECT_TRUE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);

  // The failure is cleared first, so that the empty answers below come from is_available alone.
  fake->failure.reset();
  fake->is_available = false;
  EXPECT_FALSE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);
}

TEST(CupsSpooler, MissingLibraryIsUnavailableNotAnError) {
  ScopedPrintSpooler scope(app::platform::make_cups_spooler("libcups-missing.so.99"));
  EXPECT_FALSE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);
  // Asked directly, the same spooler throws, so a lost print job is not passed over in silence as
  // a failed listing is.
  EXPECT_THROW(app::platform::shared_print_spooler()->print_raw("x", "t", "data"),
               app::platform::SpoolerError);
}

// Where a spooler's gated call is while a test replaces the spooler. Kept outside the spooler,
// so that its end during the call is seen even when nobody held it.
struct Gate {
  std::string method;  // the one call that waits for the gate to open
  std::mutex mutex;
  std::condition_variable changed;
  // Calls now waiting at the gate. The mutex guards this and the flags below.
  int inside = 0;
  // Stays true once set, so a test that starts to wait late still sees that the call arrived.
  bool entered = false;
  bool open = false;
  bool ended_during_call = false;
};

// A spooler with one printer, "Thermal", whose `gate->method` call waits for the gate.
class GatedSpooler : public app::platform::PrintSpooler {
 public:
  explicit GatedSpooler(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  // Runs in whichever thread drops the last owner. It takes the gate's mutex, so a test must not
  // hold that mutex while it replaces the spooler. If a call is still waiting, inside is 1 and the
  // early end is recorded.
  ~GatedSpooler() override {
    const std::lock_guard lock(gate_->mutex);
    if (gate_->inside > 0) gate_->ended_during_call = true;
  }
  // The comma runs pass first and builds the answer only after the gate has opened. The other
  // methods do the same.
  bool available() override { return pass("available"), true; }
  std::string component_name() const override { return pass("component_name"), "the gated spooler"; }
  std::vector<std::string> printer_names() override { return pass("printer_names"), std::vector<std::string>{"Thermal"}; }
  std::optional<std::string> default_printer() override { return pass("default_printer"), "Thermal"; }
  void print_raw(const std::string&, const std::string&, std::string_view) override { pass("print_raw"); }

 private:
  // Nothing of the spooler is used once the wait has begun: it may have ended meanwhile.
  void pass(const char* method) const {
    // The copy keeps the mutex and the condition alive should gate_ go with the spooler. It is
    // declared before the lock, so the mutex is unlocked before the copy lets go of it.
    const std::shared_ptr<Gate> gate = gate_;
    std::unique_lock lock(gate->mutex);
    // Calls other than the gated one go straight through, so a caller may ask the spooler several
    // things on its way to the one that is held.
    if (gate->method != method) return;
    ++gate->inside;
    gate->entered = true;
    gate->changed.notify_all();
    // Waiting gives up the mutex, which lets the test and the destructor take it. It is held again
    // when inside is counted down.
    gate->changed.wait(lock, [&] { return gate->open; });
    --gate->inside;
  }
  std::shared_ptr<Gate> gate_;
};

// Names the one printer GatedSpooler lists. The "print_raw" case below relies on printing this
// bill to reach that call.
app::printing::InvoiceArgs receipt_bill() {
  return app::printing::InvoiceArgs{
      .shop_name = "Halvory Tarnlow",
      .invoice_no = "INV/2026/007",
      .date = "2026-02-01",
      .customer_name = "Rahim Traders",
      .customer_company = std::nullopt,
      .customer_address = std::nullopt,
      .customer_mobile = std::nullopt,
      .awb = std::nullopt,
      .items = std::vector<app::printing::LineItem>{{"Customs duty", 1234.5}},
      .total_package = std::nullopt,
      .gross_weight = std::nullopt,
      .shipment_mode = std::nullopt,
      .amount = 1234.5,
      .paid_amount = 0,
      .due_amount = 1234.5,
      .note = std::nullopt,
      .payments = std::nullopt,
      .printer_name = std::string("Thermal"),
  };
}

// Print workers ask the spooler while the GUI thread may install another (the tests do; the
// program's own spooler never goes): each keeps the one it asks alive until its call returns.
TEST(PrinterDiscovery, AWorkerKeepsTheSpoolerItAsksWhenAnotherIsInstalled) {
  const testing_support::TempDataDir data;
  const struct {
    const char* name;
    const char* method;  // the call held while the spooler is replaced: the caller's last
    std::function<void()> call;
  } cases[] = {
      {"printing_available", "available", [] { printing::printing_available(); }},
      {"printing_available_async", "available", [] { printing::printing_available_async().get(); }},
      {"printing_not_installed_message", "component_name", [] { printing::printing_not_installed_message(); }},
      {"get_default_printer_name", "default_printer", [] { printing::get_default_printer_name(); }},
      {"list_printers", "printer_names", [] { printing::list_printers(); }},
      {"a receipt's print job", "print_raw", [] { printing::print_invoice(receipt_bill()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    gate->method = c.method;
    // Only the installation holds the gated spooler.
    const auto before = app::platform::set_print_spooler(std::make_shared<GatedSpooler>(gate));
    std::thread worker(c.call);
    bool entered = false;
    {
      std::unique_lock lock(gate->mutex);
      // If the call never reaches the gate, entered is false after 60 seconds. The test then still
      // opens the gate and joins the worker, and fails at the end instead of hanging.
      entered = gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->entered; });
    }
    // The worker is still held at the gate here, so unless it owns the spooler too, the destructor
    // runs now and finds inside at 1.
    app::platform::set_print_spooler(std::make_shared<FakePrintSpooler>());  // the gated one's last owner goes
    {
      const std::lock_guard lock(gate->mutex);
      // Set under the mutex, so the change cannot fall between the worker's check of open and its
      // going to sleep, where the notice would be missed.
      gate->open = true;
    }
    gate->changed.notify_all();
    // Joined before the flag is read, so the held call has returned by then.
    worker.join();
    app::platform::set_print_spooler(before);
    EXPECT_TRUE(entered);
    EXPECT_FALSE(gate->ended_during_call);
  }
}

// Printer names as lpstat lists them, one per line of "lpstat -e".
std::vector<std::string> lpstat_names(testing_support::PrivateCupsd& cups) {
  // With no queues the output yields no names, as blank lines are dropped.
  std::istringstream in(cups.run("lpstat -e"));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

TEST(CupsSpooler, AgreesWithLpstatAndFailsQuietlyWhenStopped) {
  if (!testing_support::PrivateCupsd::installed()) GTEST_SKIP() << "cupsd is not installed";
  testing_support::PrivateCupsd cups;
  ScopedPrintSpooler scope(app::platform::make_cups_spooler());
  // A running server without queues is available, with an empty list and no default.
  ASSERT_TRUE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);

  cups.add_capture_queue("Thermal_80");
  cups.add_capture_queue("Office_PDF");
  cups.set_default("Thermal_80");
  const std::vector<std::string> names = printing::list_printer_names();
  EXPECT_EQ(names, lpstat_names(cups));
  // Office_PDF was added second but is listed first: the order is the one lpstat gives, not the
  // order of adding.
  EXPECT_EQ(names, (std::vector<std::string>{"Office_PDF", "Thermal_80"}));
  EXPECT_EQ(cups.run("lpstat -d"), "system default destination: Thermal_80\n");
  EXPECT_EQ(printing::get_default_printer_name(), "Thermal_80");

  cups.stop();
  // Available stays true with the server stopped, so it does not tell whether a server answers.
  EXPECT_TRUE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);
}

// A print server that accepts and never answers: the list and a job each give up at their
// time-out with a message that says so.
TEST(CupsSpooler, AHungServerFailsWithinTheTimeOuts) {
  using std::chrono::milliseconds;
  // Without the deadlines the waits below would never end: fail instead, well inside ctest's.
  const testing_support::Watchdog watchdog(std::chrono::seconds(60), "the hung print server test");
  testing_support::HungPrintServer hung;
  ScopedPrintSpooler scope(app::platform::make_cups_spooler());
  if (!printing::printing_available()) GTEST_SKIP() << "libcups is not installed";
  // The first time-out is for listing and the second for a job, as the 1.5 and 2.5 seconds in the
  // messages below show.
  const app::platform::ScopedSpoolerTimeouts timeouts({milliseconds(1500), milliseconds(2500)});
  const auto spooler_held = app::platform::shared_print_spooler();
  auto& spooler = *spooler_held;
  const std::string late = "The print server " + hung.address() + " did not answer within ";

  auto start = std::chrono::steady_clock::now();
  try {
    // Called on the spooler itself, because list_printer_names would turn the error into an empty
    // list and hide its message.
    spooler.printer_names();
    ADD_FAILURE() << "a list came back";
  } catch (const app::platform::SpoolerError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot list printers: the print server " + hung.address() +
                                         " did not answer within 1.5 seconds.");
  }
  // The bound leaves 2.5 seconds of slack over the 1.5 second time-out for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(4000));
  EXPECT_TRUE(printing::list_printer_names().empty());

  // The clock starts afresh, since the listing just above may have used up a time-out of its own.
  start = std::chrono::steady_clock::now();
  try {
    spooler.print_raw("Thermal_80", "Invoice TEST-0001", "receipt bytes");
    ADD_FAILURE() << "the job was taken";
  } catch (const app::platform::SpoolerError& e) {
    EXPECT_EQ(std::string(e.what()), late + "2.5 seconds.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
}

}  // namespace
