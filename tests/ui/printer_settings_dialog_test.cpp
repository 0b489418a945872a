// The "Printer Settings" dialog over the fake spooler and the fake file opener, driven through
// its real widgets.

#include "app/ui/printer_settings_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/db/database.h"
#include "app/platform/shell_open.h"
#include "app/platform/print_spooler.h"
#include "app/printing/printers.h"
#include "app/printing/settings.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/lifetime.h"
#include "support/fake_print_spooler.h"
#include "support/hung_print_server.h"
#include "support/watchdog.h"
#include "support/gui.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;
using app::ui::PrinterSettingsDialog;
using testing_support::find_by_text;
using testing_support::GuiSession;

// The tests compare this with the label's whole text, so a change of wording in the dialog has to
// be made here too.
constexpr const char* kHint =
    "This isn't a thermal printer — the invoice will be saved as a PDF named after the invoice number "
    "instead of printing directly.";
// The end of the printer search is detected by this text disappearing. If the dialog's wording
// drifted, the wait in open() would pass at once; the hung server test also requires the text to
// be present first.
constexpr const char* kLooking = "Looking for printers...";
constexpr const char* kNoPrinters = "No printers found — check that a printer is installed on this computer.";

// A status wrapped at spaces and after folder separators, joined back into one line.
std::string unwrapped(const std::string& wrapped) {
  // A line break after "/" is dropped and any other becomes a space: "PDF saved:\n/tmp/\nx.pdf"
  // gives "PDF saved: /tmp/x.pdf".
  std::string out;
  for (const char c : wrapped) {
    if (c != '\n') {
      out += c;
    } else if (!out.ends_with("/")) {
      out += ' ';
    }
  }
  return out;
}

// The texts of the muted labels (notices, hint, status line), top to bottom.
std::vector<std::string> muted_texts(const tk::Widget& dialog) {
  // Labels with no text are kept as "", so positions stay meaningful: the status line is last, the
  // hint is just before it, and a notice, when there is one, comes first.
  std::vector<std::string> out;
  for (const tk::Widget& w : testing_support::descendants(dialog)) {
    if (testing_support::widget_class(w) == "TLabel" && w.cget("-style").str() == "Muted.TLabel") {
      out.push_back(w.cget("-text").str());
    }
  }
  return out;
}

// Members are built before the constructor body, so the GUI session and the fake spooler are
// already in place when the theme is applied to the root.
class PrinterDialogTest : public ::testing::Test {
 protected:
  PrinterDialogTest() { app::ui::styles::apply_theme(tk::root()); }
  // This body runs before the members are destroyed, so the override is cleared while the GUI
  // session still exists.
  ~PrinterDialogTest() override { app::platform::set_shell_open_for_testing(nullptr); }

  // Opens the dialog the way the header button does and returns its toplevel.
  tk::Widget open(const std::vector<std::string>& printers, const std::optional<std::string>& saved) {
    // The printers and the saved choice must be in place before the dialog opens, because its list
    // and its preselection come from them. Passing nullopt also clears what an earlier call
    // stored.
    spooler->printers = printers;
    app::printing::set_configured_printer(saved);
    app::platform::set_shell_open_for_testing(opener);
    PrinterSettingsDialog::open(tk::root());
    testing_support::pump();
    for (const tk::Widget& w : tk::root().children()) {
      // The first toplevel found is returned, so a test that opens several dialogs must destroy
      // each one before opening the next.
      if (testing_support::widget_class(w) != "Toplevel") continue;
      // The list comes from a worker.
      EXPECT_TRUE(testing_support::pump_until([&] { return !find_by_text(kLooking, w).has_value(); }));
      return w;
    }
    // The ASSERT macros need a function returning void, so the failure is only recorded here and
    // an empty widget handed back.
    ADD_FAILURE() << "no dialog";
    return tk::Widget();
  }

  static tk::Widget combo(const tk::Widget& dialog) {
    for (const tk::Widget& w : testing_support::descendants(dialog)) {
      if (testing_support::widget_class(w) == "TCombobox") return w;
    }
    ADD_FAILURE() << "no combobox";
    return tk::Widget();
  }

  // Clicks "Test Print" and waits for its outcome (the print runs on a worker).
  static void test_print(const tk::Widget& dialog) {
    // The same handle is clicked and then polled. Pumping events while waiting lets the worker's
    // outcome reach the window.
    const tk::Widget button = *find_by_text("Test Print", dialog);
    testing_support::invoke(button);
    EXPECT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(button); }));
  }

  static void pick(const tk::Widget& dialog, const std::string& name) {
    const tk::Widget c = combo(dialog);
    // Tk's combobox sends no selection event when its value is set by a command, so the event is
    // generated by hand; without it the dialog would not react to the choice.
    c("set", name);
    testing_support::generate(c, "<<ComboboxSelected>>");
  }

  GuiSession gui;
  std::shared_ptr<testing_support::FakePrintSpooler> spooler = std::make_shared<testing_support::FakePrintSpooler>();
  // Declared after the spooler because it is built from it; destruction runs in reverse, so the
  // scope ends first.
  testing_support::ScopedPrintSpooler scope{spooler};
  std::shared_ptr<app::platform::FakeShellOpen> opener = std::make_shared<app::platform::FakeShellOpen>();
};

TEST_F(PrinterDialogTest, PreselectionFollowsTheSavedPrinterAndTheHintMatchesIt) {
  struct Case {
    std::vector<std::string> printers;
    std::optional<std::string> saved;
    std::string shown;
    std::vector<std::string> notes;  // notices, hint, status line
  };
  // A saved printer missing from a filled list gives way to the first entry, as "Gone Printer"
  // does to "Thermal_80". With an empty list the saved name stays shown, and the hint still judges
  // it. A third note appears only when no printers were found.
  const Case cases[] = {
      {{"Thermal_80", "My PDF"}, "My PDF", "My PDF", {kHint, ""}},
      {{"Thermal_80", "My PDF"}, "Gone Printer", "Thermal_80", {"", ""}},
      {{"OneNote", "Thermal_80"}, std::nullopt, "OneNote", {kHint, ""}},
      {{}, "FAX-1", "FAX-1", {kNoPrinters, kHint, ""}},
      {{}, std::nullopt, "", {kNoPrinters, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const tk::Widget dialog = open(c.printers, c.saved);
    EXPECT_EQ(combo(dialog)("get").str(), c.shown);
    EXPECT_EQ(muted_texts(dialog), c.notes);
    EXPECT_TRUE(find_by_text("Save", dialog) && find_by_text("Test Print", dialog));
    EXPECT_FALSE(find_by_text("Close", dialog));
    dialog.destroy();
    testing_support::pump();
    // Opening changes nothing stored.
    EXPECT_EQ(app::printing::get_configured_printer(), c.saved);
  }
  // Five dialogs were opened and destroyed by now; a count above zero would mean one of them
  // outlived its window.
  EXPECT_EQ(tk::self_owned_count(), 0u);
}

TEST_F(PrinterDialogTest, PickingAPrinterUpdatesTheHintAndOnlySaveStoresIt) {
  const tk::Widget dialog = open({"Thermal_80", "Microsoft Print to PDF", "FAX-1"}, "Thermal_80");
  EXPECT_EQ(muted_texts(dialog), (std::vector<std::string>{"", ""}));
  pick(dialog, "FAX-1");
  // With printers found there is no notice above the hint, so the first muted label is the hint
  // itself.
  EXPECT_EQ(muted_texts(dialog).front(), kHint);
  pick(dialog, "Thermal_80");
  EXPECT_EQ(muted_texts(dialog).front(), "");
  pick(dialog, "Microsoft Print to PDF");
  // Three picks have changed the selection by now, yet the store still holds the value that open()
  // put there.
  EXPECT_EQ(app::printing::get_configured_printer(), "Thermal_80");

  testing_support::invoke(*find_by_text("Save", dialog));
  EXPECT_EQ(app::printing::get_configured_printer(), "Microsoft Print to PDF");
  EXPECT_EQ(muted_texts(dialog).back(), "Saved.");

  // A new choice closed with the window's control is dropped.
  pick(dialog, "FAX-1");
  dialog.destroy();
  testing_support::pump();
  EXPECT_EQ(app::printing::get_configured_printer(), "Microsoft Print to PDF");
  // A grab left behind by the closed dialog would keep the main window from receiving clicks.
  EXPECT_EQ(tk::call("grab", "current").str(), "");
}

TEST_F(PrinterDialogTest, WithNothingSelectedSaveStoresNoPrinterAndTestPrintWarns) {
  const tk::Widget dialog = open({}, std::nullopt);
  test_print(dialog);
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "No printer");
  EXPECT_EQ(boxes[0].option("message"), "Choose a printer first.");
  EXPECT_EQ(boxes[0].option("icon"), "warning");
  // The warning goes to the message box alone; the status line stays empty and, as checked next,
  // no job reaches the spooler.
  EXPECT_EQ(muted_texts(dialog).back(), "");
  EXPECT_TRUE(spooler->jobs.empty());

  testing_support::invoke(*find_by_text("Save", dialog));
  EXPECT_EQ(muted_texts(dialog).back(), "Saved.");
  // Saving an empty selection stores the absence of a printer, not an empty name.
  EXPECT_EQ(app::printing::get_configured_printer(), std::nullopt);
  dialog.destroy();
}

TEST_F(PrinterDialogTest, TestPrintGoesToTheSelectedPrinterWhetherSavedOrNot) {
  app::database::set_config("shop_name", "করিম সি অ্যান্ড এফ");
  const tk::Widget dialog = open({"Thermal_80", "My PDF"}, "Thermal_80");

  test_print(dialog);
  ASSERT_EQ(spooler->jobs.size(), 1u);
  EXPECT_EQ(spooler->jobs[0].printer, "Thermal_80");
  EXPECT_NE(spooler->jobs[0].data.find("TEST-0001"), std::string::npos);
  EXPECT_NE(spooler->jobs[0].data.find("Test Service"), std::string::npos);
  EXPECT_EQ(muted_texts(dialog).back(), "Test print sent.");

  pick(dialog, "My PDF");
  test_print(dialog);
  // The file is named after the test invoice's number, in the documents folder under the session's
  // data folder.
  const fs::path pdf = gui.data_dir() / "documents" / "TEST-0001.pdf";
  // The path wraps between its folders only: unwrapped it is the whole status.
  const std::string saved_status = muted_texts(dialog).back();
  EXPECT_EQ(unwrapped(saved_status), "PDF saved: " + pdf.string());
  EXPECT_NE(saved_status.find("TEST-0001.pdf"), std::string::npos);
  EXPECT_EQ(opener->opened, std::vector<fs::path>{pdf});
  // Still the one job from the thermal print: the PDF was written and opened without going through
  // the spooler.
  EXPECT_EQ(spooler->jobs.size(), 1u);
  const std::string info = testing_support::run_command("pdfinfo " + testing_support::shell_quote(pdf.string()));
  // The line break after the 1 keeps a count such as 12 from matching.
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;

  // A refusal shows the printer's own error text.
  spooler->failure = "The scheduler is not responding.";
  // The PDF choice above sent nothing to the spooler, so a thermal printer has to be selected
  // again for the failure to show.
  pick(dialog, "Thermal_80");
  test_print(dialog);
  EXPECT_EQ(muted_texts(dialog).back(), "Print failed: The scheduler is not responding.");
  EXPECT_EQ(app::printing::get_configured_printer(), "Thermal_80");
  EXPECT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(*find_by_text("Test Print", dialog)); }));
  dialog.destroy();
}

TEST_F(PrinterDialogTest, TheWindowShowsTheStatusLineWithTheHintShown) {
  const tk::Widget dialog = open({"Thermal_80", "Microsoft Print to PDF"}, "Microsoft Print to PDF");
  testing_support::invoke(*find_by_text("Save", dialog));
  ASSERT_EQ(muted_texts(dialog), (std::vector<std::string>{kHint, "Saved."}));
  // Finishes pending layout, so the positions and sizes read below are current.
  tk::call("update");
  const tk::Widget status = *find_by_text("Saved.", dialog);
  // Screen coordinates make widgets at different depths comparable: a top at 100 with a height of
  // 20 gives a bottom of 120.
  const auto bottom = [](const tk::Widget& w) {
    return tk::call("winfo", "rooty", w.path()).to_int() + tk::call("winfo", "height", w.path()).to_int();
  };
  EXPECT_TRUE(status.mapped());
  EXPECT_LE(bottom(status), bottom(dialog));
  EXPECT_GE(tk::call("winfo", "width", dialog.path()).to_int(), 380);
  dialog.destroy();
}

TEST_F(PrinterDialogTest, WithoutPrintingSupportOnlyTheNoticeShows) {
  // Must come before open(), since it decides what the dialog builds. The listed printer then
  // makes no difference.
  spooler->is_available = false;
  const tk::Widget dialog = open({"Thermal_80"}, "Thermal_80");
  const auto texts = muted_texts(dialog);
  ASSERT_EQ(texts.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the notice free.
  EXPECT_EQ(texts[0].rfind("Printing support is not installed", 0), 0u) << texts[0];
  EXPECT_FALSE(find_by_text("Save", dialog));
  EXPECT_FALSE(find_by_text("Test Print", dialog));
  dialog.destroy();
}

// Under a plain window manager (none here) the dialog opens centred over the main window, and
// shows its scroll bar only while its content does not fit.
TEST_F(PrinterDialogTest, OpensCentredOverTheWindowWithAScrollBarOnlyWhenNeeded) {
  // Placed exactly so, the window has its centre at 120 + 1150 / 2 = 695 across and 30 + 720 / 2 =
  // 390 down. The centres are measured, not assumed, and the 2 px tolerance covers halves lost in
  // integer division.
  tk::call("wm", "geometry", ".", "1150x720+120+30");
  testing_support::pump_until([] { return tk::call("winfo", "ismapped", ".").to_bool(); });
  testing_support::pump();
  const tk::Widget dialog = open({"Thermal_80", "My PDF"}, "My PDF");
  testing_support::pump_until([&] { return tk::call("winfo", "ismapped", dialog.path()).to_bool(); });
  const auto centre = [](const std::string& w, const char* axis) {
    const bool x = std::string(axis) == "x";
    return tk::call("winfo", x ? "rootx" : "rooty", w).to_int() +
           tk::call("winfo", x ? "width" : "height", w).to_int() / 2;
  };
  EXPECT_NEAR(centre(dialog.path(), "x"), centre(".", "x"), 2);
  EXPECT_NEAR(centre(dialog.path(), "y"), centre(".", "y"), 2);

  tk::Widget scrollbar;
  for (const tk::Widget& w : testing_support::descendants(dialog)) {
    if (testing_support::widget_class(w) == "TScrollbar") scrollbar = w;
  }
  ASSERT_TRUE(scrollbar.valid());
  // Tk names no geometry manager for a widget taken out of the layout, so the scroll bar can exist
  // and still count as hidden.
  const auto shown = [&] { return !tk::call("winfo", "manager", scrollbar.path()).str().empty(); };
  EXPECT_FALSE(shown());
  // At 120 px high the content no longer fits; at 400 px it does again, so the bar must come and
  // then go.
  tk::call("wm", "geometry", dialog.path(), "380x120");
  testing_support::pump_until(shown);
  EXPECT_TRUE(shown());
  tk::call("wm", "geometry", dialog.path(), "380x400");
  testing_support::pump_until([&] { return !shown(); });
  EXPECT_FALSE(shown());
  dialog.destroy();
}

// A print server that accepts and never answers: the dialog says it is looking, stays
// responsive, then gives the reason; a test print fails within its time-out with the reason,
// the window answering throughout.
TEST(PrinterDialogHungServer, LooksThenSaysWhyAndATestPrintFailsInTime) {
  using std::chrono::milliseconds;
  // Without the deadlines the waits below would never end: fail instead, well inside ctest's.
  const testing_support::Watchdog watchdog(std::chrono::seconds(60), "the hung print server test");
  GuiSession gui;
  app::ui::styles::apply_theme(tk::root());
  testing_support::HungPrintServer hung;
  testing_support::ScopedPrintSpooler scope(app::platform::make_cups_spooler());
  if (!app::printing::printing_available()) GTEST_SKIP() << "libcups is not installed";
  // The list deadline comes first, then the job deadline; the expected messages end in "1.5
  // seconds." and "2.5 seconds." accordingly.
  const app::platform::ScopedSpoolerTimeouts timeouts({milliseconds(1500), milliseconds(2500)});
  app::printing::set_configured_printer("Thermal_80");
  const std::string reason = "the print server " + hung.address() + " did not answer within ";

  std::optional<testing_support::AnswerProbe> probe(std::in_place);
  // Opened directly because the fixture's open() would wait until the search is over, and the
  // searching state is what is checked first.
  PrinterSettingsDialog::open(tk::root());
  testing_support::pump();
  tk::Widget dialog;
  for (const tk::Widget& w : tk::root().children()) {
    if (testing_support::widget_class(w) == "Toplevel") dialog = w;
  }
  EXPECT_TRUE(find_by_text(kLooking, dialog));
  EXPECT_EQ((*find_by_text("Test Print", dialog))("instate", "disabled").str(), "1");
  ASSERT_TRUE(testing_support::pump_until([&] { return !find_by_text(kLooking, dialog).has_value(); },
                                          milliseconds(8000)));
  EXPECT_TRUE(find_by_text("Cannot list printers: " + reason + "1.5 seconds.", dialog));
  // Looked for on the window's thread, the printers held it for all of the 1.5 s list deadline,
  // and the test print below for its 2.5 s job deadline; half of each is the bound, clear of
  // what a loaded or sanitized run takes to answer.
  EXPECT_LT(probe->report("opening beside a hung print server"), milliseconds(750));
  probe.reset();

  // A new probe measures the test print apart from the opening.
  probe.emplace();
  const auto start = std::chrono::steady_clock::now();
  const tk::Widget test_button = *find_by_text("Test Print", dialog);
  testing_support::invoke(test_button);
  EXPECT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(test_button); }, milliseconds(6000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(6000));
  // The status starts with a capital, so the first letter of the shared reason is replaced: "the
  // print server" becomes "The print server".
  EXPECT_EQ(unwrapped(muted_texts(dialog).back()), "Print failed: T" + reason.substr(1) + "2.5 seconds.");
  testing_support::pump();
  EXPECT_LT(probe->report("a test print to a hung print server"), milliseconds(1250));
  // Over a wait of about 2.5 s, 50 answers come to one every 50 ms on average.
  EXPECT_GT(probe->answered(), 50);
  probe.reset();

  // Closed while its test print waits: the outcome comes in a box over the main window.
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
  // No box has been shown so far, so the one awaited below belongs to this click. The dialog is
  // destroyed with no events pumped in between, while the print is still waiting.
  testing_support::invoke(test_button);
  dialog.destroy();
  ASSERT_TRUE(testing_support::pump_until([&] { return !gui.dialogs_of("tk_messageBox").empty(); },
                                          milliseconds(6000)));
  const auto box = gui.dialogs_of("tk_messageBox").at(0);
  // The dialog is gone by now and Tk rejects a parent that no longer exists, so the box must
  // belong to the main window.
  EXPECT_EQ(box.option("parent"), ".");
  EXPECT_EQ(box.option("title"), "Test Print");
  EXPECT_EQ(box.option("message"), "Print failed: T" + reason.substr(1) + "2.5 seconds.");
  testing_support::pump();
}

}  // namespace
