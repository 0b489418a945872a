#include "app/printing/printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "app/platform/print_spooler.h"
#include "support/fake_print_spooler.h"
#include "support/hung_print_server.h"
#include "support/watchdog.h"
#include "support/private_cupsd.h"

namespace {

namespace printing = app::printing;
using testing_support::FakePrintSpooler;
using testing_support::ScopedPrintSpooler;

TEST(VirtualDocumentPrinter, MarkersAnywhereInAnyLetterCase) {
  for (const char* name : {"Microsoft Print to PDF", "Microsoft XPS Document Writer",
                           "Send To OneNote 2016", "Fax", "Office PDFwriter",
                           "Office Laser MFP (Fax)", "ONENOTE", "xPs"}) {
    EXPECT_TRUE(printing::is_virtual_document_printer(name)) << name;
  }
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
  EXPECT_EQ(printing::list_printer_names(), fake->printers);
  EXPECT_EQ(printing::get_default_printer_name(), "Alpha");
}

TEST(PrinterDiscovery, FailuresBecomeEmptyOrNull) {
  auto fake = std::make_shared<FakePrintSpooler>();
  fake->printers = {"Thermal"};
  fake->default_name = "Thermal";
  ScopedPrintSpooler scope(fake);

  fake->failure = "spooler stopped";
  EXPECT_TRUE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);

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
  EXPECT_THROW(app::platform::print_spooler().print_raw("x", "t", "data"),
               app::platform::SpoolerError);
}

// Printer names as lpstat lists them, one per line of "lpstat -e".
std::vector<std::string> lpstat_names(testing_support::PrivateCupsd& cups) {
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
  ASSERT_TRUE(printing::printing_available());
  EXPECT_TRUE(printing::list_printer_names().empty());
  EXPECT_EQ(printing::get_default_printer_name(), std::nullopt);

  cups.add_capture_queue("Thermal_80");
  cups.add_capture_queue("Office_PDF");
  cups.set_default("Thermal_80");
  const std::vector<std::string> names = printing::list_printer_names();
  EXPECT_EQ(names, lpstat_names(cups));
  EXPECT_EQ(names, (std::vector<std::string>{"Office_PDF", "Thermal_80"}));
  EXPECT_EQ(cups.run("lpstat -d"), "system default destination: Thermal_80\n");
  EXPECT_EQ(printing::get_default_printer_name(), "Thermal_80");

  cups.stop();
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
  const app::platform::ScopedSpoolerTimeouts timeouts({milliseconds(1500), milliseconds(2500)});
  auto& spooler = app::platform::print_spooler();
  const std::string late = "The print server " + hung.address() + " did not answer within ";

  auto start = std::chrono::steady_clock::now();
  try {
    spooler.printer_names();
    ADD_FAILURE() << "a list came back";
  } catch (const app::platform::SpoolerError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot list printers: the print server " + hung.address() +
                                         " did not answer within 1.5 seconds.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(4000));
  EXPECT_TRUE(printing::list_printer_names().empty());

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
