// The attachments dialog on a real Tk window, a real database and real files.

#include "app/ui/attachments_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/invoice_attachments.h"
#include "app/db/repositories/invoices.h"
#include "app/platform/shell_open.h"
#include "app/ui/app_services.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/lifetime.h"
#include "support/gui.h"
#include "support/unwritten_fifo.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;
namespace platform = app::platform;
namespace attachments_repo = app::attachments_repo;
using app::ui::AttachmentsDialog;
using testing_support::GuiSession;
using testing_support::invoke;
using testing_support::pump;
using testing_support::tcl_list;

// Presses the attachments dialog's real buttons against an invoice in the database, with queued
// answers standing in for the file chooser and message boxes and a fake in place of the program
// starter. A fixture test opens the dialog on the invoice made in SetUp, queues its answer before
// the button that asks for it, then compares the rows in the tree, the records in the repository
// and the files on disk. Adding files runs on a worker, so results may be read only after the add
// helper, or an equivalent wait, has seen the worker finish.
const std::string kBengali = "\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2 \xe0\xa6\x85\xe0\xa6\xac \xe0\xa6\xb2\xe0\xa7\x87\xe0\xa6\xa1\xe0\xa6\xbf\xe0\xa6\x82";  // বিল অব লেডিং

// Two clicks at one point, as a user's double click (Tk's own timing decides it is a double).
void double_click(const tk::Widget& w, int x, int y) {
  for (int i = 0; i < 2; ++i) {
    // Without -when, event generate runs the bindings before it returns, so the first click has
    // already selected its row when the second press arrives.
    tk::call("event", "generate", w.path(), "<ButtonPress-1>", "-x", x, "-y", y);
    tk::call("event", "generate", w.path(), "<ButtonRelease-1>", "-x", x, "-y", y);
  }
  pump();
}

// Gives each test one invoice without attachments, a parent frame for the dialog and an opener
// that records paths instead of starting a program.
class AttachmentsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::ui::styles::apply_theme(tk::root());
    const std::string customer = app::customers_repo::create_customer({.customer_code = "CUS-001", .name = "Rahim"});
    // The customer has to exist first because the invoice is created with its id.
    invoice_id = app::invoices_repo::create_invoice(
        {.customer_id = customer, .invoice_no = "INV-001", .date = "2026-02-01", .items = {{"Duty", 100}}});
    parent = tk::Widget::create("ttk::frame", tk::root());
    parent.pack();
    platform::set_shell_open_for_testing(opener);
  }
  // Runs before the members are destroyed, so dialogs that hold themselves are let go while the Tk
  // session still exists. The fake opener is taken out first, so that it does not stay installed
  // for a later test.
  void TearDown() override {
    platform::set_shell_open_for_testing(nullptr);
    tk::release_self_owned();
  }

  // Writes a file for the user to choose. The temporary stream closes at the end of its statement,
  // so the content is on disk before the path is returned. A second call with the same name
  // overwrites the first original.
  fs::path source(const std::string& name, const std::string& content = "scan") {
    const fs::path path = originals.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::shared_ptr<AttachmentsDialog> open_dialog() {
    auto dialog = AttachmentsDialog::open(parent, invoice_id);
    pump();
    return dialog;
  }
  // Reads the file names from the widget in display order. Comparing this with stored_names tells
  // a list that was not reloaded from a record that was not saved.
  static std::vector<std::string> shown(const AttachmentsDialog& dialog) {
    std::vector<std::string> out;
    for (const auto& item : dialog.tree("children", "").elements()) {
      out.push_back(dialog.tree("set", item, "filename").str());
    }
    return out;
  }
  std::vector<std::string> stored_names() const {
    std::vector<std::string> out;
    for (const auto& row : attachments_repo::list_for_invoice(invoice_id)) out.push_back(*row.text("filename"));
    return out;
  }
  // "+ Add File..." and wait for its worker's outcome.
  static void add(const AttachmentsDialog& dialog) {
    invoke(dialog.add_button);
    // Both conditions are needed: the worker must be done and the button's busy mark gone before a
    // test reads the tree or presses again. A cancelled chooser passes here as well, since nothing
    // is then running.
    EXPECT_TRUE(testing_support::pump_until([&] { return !dialog.adding() && !tk::is_busy(dialog.add_button); },
                                            std::chrono::seconds(20)));
  }
  // Gives the tree's id for a row counted from the top, starting at 0. A missing row makes at()
  // throw, which fails the test instead of handing Tk a wrong id.
  static std::string item(const AttachmentsDialog& dialog, std::size_t index) {
    return dialog.tree("children", "").elements().at(index).str();
  }

  // Declared first, so it is built before the other members and destroyed after them; the widget
  // and the opener go while the session is still there.
  GuiSession gui;
  testing_support::TempDir originals;
  std::string invoice_id;
  tk::Widget parent;
  std::shared_ptr<platform::FakeShellOpen> opener = std::make_shared<platform::FakeShellOpen>();
};

TEST_F(AttachmentsDialogTest, OpensTransientAndGrabbedWithItsLayoutAndAnEmptyList) {
  const auto dialog = open_dialog();
  const std::string top = dialog->window().path();
  EXPECT_EQ(tk::call("wm", "title", top).str(), "Invoice Attachments");
  EXPECT_EQ(tk::call("winfo", "width", top).to_int(), 480);
  EXPECT_EQ(tk::call("winfo", "height", top).to_int(), 420);
  EXPECT_EQ(tk::call("wm", "minsize", top).str(), "420 320");
  // The dot is the application's main window, which the dialog stays above.
  EXPECT_EQ(tk::call("wm", "transient", top).str(), ".");
  EXPECT_EQ(tk::call("grab", "current").str(), top);
  // A local grab keeps input from this application's other windows and leaves other programs
  // usable.
  EXPECT_EQ(tk::call("grab", "status", top).str(), "local");

  const auto note = testing_support::find_by_text(
      "These files are kept locally in this PC's app data folder \xe2\x80\x94 never uploaded to the web.",
      dialog->window());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->cget("-style").str(), "Muted.TLabel");
  EXPECT_EQ(dialog->add_button.cget("-text").str(), "+ Add File...");
  EXPECT_EQ(dialog->add_button.cget("-style").str(), "Brand.TButton");
  EXPECT_EQ(dialog->open_button.cget("-text").str(), "Open");
  EXPECT_EQ(dialog->remove_button.cget("-text").str(), "Remove");
  // Note on top, list in the middle, buttons at the bottom.
  const auto y = [](const tk::Widget& w) { return tk::call("winfo", "rooty", w.path()).to_int(); };
  EXPECT_LT(y(*note), y(dialog->tree));
  EXPECT_LT(y(dialog->tree), y(dialog->add_button));
  EXPECT_LT(tk::call("winfo", "rootx", dialog->add_button.path()).to_int(),
            tk::call("winfo", "rootx", dialog->open_button.path()).to_int());
  EXPECT_EQ(dialog->tree("heading", "filename", "-text").str(), "File");
  EXPECT_EQ(dialog->tree.cget("-show").str(), "headings");
  EXPECT_TRUE(shown(*dialog).empty());

  // Nothing selected: "Open", "Remove" and a double click say so, over the dialog.
  invoke(dialog->open_button);
  invoke(dialog->remove_button);
  // The list is empty, so this point lies on no row and the double click has nothing to select.
  double_click(dialog->tree, 40, 200);
  const auto boxes = gui.dialogs_of("tk_messageBox");
  // One box for each of the three actions. The assertion stops the test here if one stayed silent.
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.option("title"), "Select a file");
    EXPECT_EQ(box.option("message"), "Select an attachment first.");
    EXPECT_EQ(box.option("parent"), top);
  }
  EXPECT_TRUE(opener->opened.empty());

  // Closing the window releases the grab and, later, the dialog.
  tk::Widget(top).destroy();
  // The release is deferred to the event loop, so the checks below need this pump.
  pump();
  EXPECT_EQ(tk::call("grab", "current").str(), "");
  // The local pointer still holds the dialog at this point, so the count can be zero while the
  // object is alive.
  EXPECT_EQ(tk::self_owned_count(), 0u);
}

TEST_F(AttachmentsDialogTest, AddsSeveralFilesInOrderUnderFreeNamesAndCancelChangesNothing) {
  const auto dialog = open_dialog();
  const fs::path first = source("bank slip 01.pdf");
  const fs::path second = source(kBengali + ".jpg");
  // Spaces and braces have a meaning in Tcl lists. Splitting the chooser's answer at spaces would
  // turn this one name into three pieces, so the dialog must read the answer as a list.
  const fs::path third = source("LC {draft} copy.pdf");
  gui.answer("tk_getOpenFile", tcl_list({first.string(), second.string(), third.string()}));
  add(*dialog);

  const auto file_dialog = gui.dialogs_of("tk_getOpenFile").at(0);
  EXPECT_EQ(file_dialog.option("title"), "Choose file(s) to attach");
  EXPECT_EQ(file_dialog.option("multiple"), "1");
  EXPECT_EQ(file_dialog.option("parent"), dialog->window().path());
  EXPECT_EQ(file_dialog.option("filetypes"), "");
  const std::vector<std::string> names = {"bank slip 01.pdf", kBengali + ".jpg", "LC {draft} copy.pdf"};
  // The order of choice has to survive the worker, the repository and the tree, which is why whole
  // lists are compared and not sets.
  EXPECT_EQ(stored_names(), names);
  EXPECT_EQ(shown(*dialog), names);
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());

  // The same name again: a second row under the numbered name; the first is untouched.
  gui.answer("tk_getOpenFile", tcl_list({source("bank slip 01.pdf", "other scan").string()}));
  add(*dialog);
  EXPECT_EQ(shown(*dialog).back(), "bank slip 01 (2).pdf");
  const auto rows = attachments_repo::list_for_invoice(invoice_id);
  EXPECT_EQ(testing_support::read_all(*rows.at(0).text("stored_path")), "scan");
  // The first batch took rows 0 to 2, so the repeated name is row 3.
  EXPECT_EQ(testing_support::read_all(*rows.at(3).text("stored_path")), "other scan");

  // Cancelled: nothing changes and nothing is shown.
  add(*dialog);
  EXPECT_EQ(shown(*dialog).size(), 4u);
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
  EXPECT_FALSE(tk::is_busy(dialog->add_button));
}

TEST_F(AttachmentsDialogTest, AFailedFileDoesNotStopTheOthersAndIsNamedWithItsReason) {
  const auto dialog = open_dialog();
  // The file is never created, and it stands between two good ones so that the batch has to go on
  // after a failure.
  const fs::path gone = originals.path() / "moved away.pdf";
  gui.answer("tk_getOpenFile", tcl_list({source("a.pdf").string(), gone.string(), source("c.pdf").string()}));
  add(*dialog);

  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.pdf", "c.pdf"}));
  EXPECT_EQ(shown(*dialog), stored_names());  // reloaded before the box
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("icon"), "error");
  EXPECT_EQ(boxes[0].option("parent"), dialog->window().path());
  // The heading is followed by an empty line and then the failed path with the system's reason.
  // The two files that worked are not mentioned.
  EXPECT_EQ(boxes[0].option("message"),
            "These files could not be attached:\n\nCannot read " + gone.string() + ": No such file or directory");
}

TEST_F(AttachmentsDialogTest, OpenStartsTheProgramOnTheStoredCopyOfTheTopmostSelectedRow) {
  const auto dialog = open_dialog();
  gui.answer("tk_getOpenFile", tcl_list({source("one.pdf").string(), source("two.pdf").string()}));
  add(*dialog);
  const auto rows = attachments_repo::list_for_invoice(invoice_id);

  // The rows are passed in reverse order on purpose: the one nearest the top must be opened, not
  // the one named first.
  dialog->tree("selection", "set", tk::list(item(*dialog, 1), item(*dialog, 0)));
  invoke(dialog->open_button);
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], fs::path(*rows[0].text("stored_path")));
  // The program gets the stored copy, so edits made in it do not reach the user's original.
  EXPECT_NE(opener->opened[0], originals.path() / "one.pdf");

  // A double click on the second row (the first click selects it).
  const auto box = dialog->tree("bbox", item(*dialog, 1)).elements();
  double_click(dialog->tree, 40, static_cast<int>(box.at(1).to_int() + box.at(3).to_int() / 2));
  // Both rows were selected before. One more opened path, and that of the second row, shows that
  // the click replaced the selection.
  ASSERT_EQ(opener->opened.size(), 2u);
  EXPECT_EQ(opener->opened[1], fs::path(*rows[1].text("stored_path")));
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
}

TEST_F(AttachmentsDialogTest, OpenReportsAMissingCopyAndAnOpenerThatCannotStart) {
  const auto dialog = open_dialog();
  gui.answer("tk_getOpenFile", tcl_list({source("one.pdf").string(), source("two.pdf").string()}));
  add(*dialog);
  const std::string copy = *attachments_repo::list_for_invoice(invoice_id).at(0).text("stored_path");
  // The copy disappears behind the dialog's back while its record and row stay.
  fs::remove(copy);

  dialog->tree("selection", "set", item(*dialog, 0));
  invoke(dialog->open_button);
  EXPECT_TRUE(opener->opened.empty());
  auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Failed to open");
  EXPECT_EQ(boxes[0].option("icon"), "error");
  EXPECT_EQ(boxes[0].option("parent"), dialog->window().path());
  EXPECT_EQ(boxes[0].option("message"), "No such file or directory: " + copy);
  // A failed open leaves the list as it was; removing the row is left to the user.
  EXPECT_EQ(shown(*dialog).size(), 2u);

  // The row can still be removed, without any error.
  gui.answer("tk_messageBox", "yes");
  invoke(dialog->remove_button);
  EXPECT_EQ(shown(*dialog), std::vector<std::string>{"two.pdf"});

  // The opener itself cannot start.
  platform::set_shell_open_for_testing(std::make_shared<platform::FakeShellOpen>(false));
  // Earlier boxes are still recorded, so they are cleared to let the count below see just the new
  // one.
  gui.clear_dialogs();
  // Row 0 is now two.pdf, whose copy exists, so the error can come only from the opener.
  dialog->tree("selection", "set", item(*dialog, 0));
  invoke(dialog->open_button);
  boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Failed to open");
  EXPECT_EQ(boxes[0].option("message"), platform::OPENER_NOT_STARTED);
}

TEST_F(AttachmentsDialogTest, RemoveAsksAndDeletesOnlyTheStoredCopy) {
  const auto dialog = open_dialog();
  const fs::path original = source("invoice scan.pdf");
  gui.answer("tk_getOpenFile", tcl_list({original.string(), source("keep.pdf").string()}));
  add(*dialog);
  const std::string copy = *attachments_repo::list_for_invoice(invoice_id).at(0).text("stored_path");

  dialog->tree("selection", "set", item(*dialog, 0));
  // Refusing comes first: the row and the stored copy must both survive a "no", so that the same
  // selection can be removed in the second half.
  gui.answer("tk_messageBox", "no");
  invoke(dialog->remove_button);
  const auto question = gui.dialogs_of("tk_messageBox").at(0);
  EXPECT_EQ(question.option("title"), "Confirm");
  EXPECT_EQ(question.option("message"), "Remove this attachment?");
  EXPECT_EQ(question.option("type"), "yesno");
  EXPECT_EQ(question.option("parent"), dialog->window().path());
  EXPECT_EQ(shown(*dialog).size(), 2u);
  EXPECT_TRUE(fs::exists(copy));

  gui.answer("tk_messageBox", "yes");
  invoke(dialog->remove_button);
  // After "yes" the row, the record and the stored copy are gone, while the other attachment and
  // the user's original remain.
  EXPECT_EQ(shown(*dialog), std::vector<std::string>{"keep.pdf"});
  EXPECT_EQ(stored_names(), std::vector<std::string>{"keep.pdf"});
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(testing_support::read_all(original), "scan");
}

TEST_F(AttachmentsDialogTest, ARowWhoseRecordIsGoneDoesNothing) {
  const auto dialog = open_dialog();
  gui.answer("tk_getOpenFile", tcl_list({source("one.pdf").string()}));
  add(*dialog);
  // Removed through the repository, without a reload, so the tree still shows a row that has no
  // record behind it.
  attachments_repo::remove_attachment(*attachments_repo::list_for_invoice(invoice_id).at(0).text("id"));
  dialog->tree("selection", "set", item(*dialog, 0));
  invoke(dialog->open_button);
  invoke(dialog->remove_button);
  EXPECT_TRUE(opener->opened.empty());
  // No box at all means that Remove finds the record missing before it asks for confirmation.
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
}

// A file of `bytes` real data (no holes), written in 1 MiB blocks.
void write_dense(const fs::path& path, std::size_t mib) {
  std::ofstream out(path, std::ios::binary);
  // 1 << 20 bytes is 1 MiB, so a count of 256 writes 256 MiB. The bytes are not zero, so the file
  // takes real space on disk.
  const std::string block(1 << 20, 'd');
  for (std::size_t i = 0; i < mib; ++i) out << block;
}

TEST_F(AttachmentsDialogTest, PipesAndDevicesAreRefusedByNameWhileTheOthersAreAttached) {
  const auto dialog = open_dialog();
  // Opening a pipe for reading blocks until a writer comes, and /dev/zero has no end. Both must be
  // refused by their file type before any reading, whatever the name's extension says.
  const testing_support::UnwrittenFifo pipe(originals.path() / "logo.png");
  const fs::path& fifo = pipe.path();
  gui.answer("tk_getOpenFile", tcl_list({fifo.string(), "/dev/zero", source("slip.pdf").string()}));
  const testing_support::OwnTime begun;  // a wait on a pipe counts whole, the machine's load not
  add(*dialog);
  EXPECT_LT(begun.elapsed(), std::chrono::seconds(2));
  EXPECT_EQ(shown(*dialog), std::vector<std::string>{"slip.pdf"});
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // Each refused path has its own line, in the order chosen.
  EXPECT_EQ(boxes[0].option("message"), "These files could not be attached:\n\n" + fifo.string() +
                                            " is a named pipe, not a regular file.\n/dev/zero is a device, not a "
                                            "regular file.");
}

TEST_F(AttachmentsDialogTest, ACopyThatCannotBeWrittenNamesTheDestination) {
  const auto dialog = open_dialog();
  // The bill's folder refuses new files, even to root.
  const fs::path folder = gui.data_dir() / "attachments" / invoice_id;
  // Only the parent is made here. The invoice's own folder must not exist yet, because the link
  // below takes its name.
  fs::create_directories(folder.parent_path());
  const auto refusing = testing_support::folder_refusing_new_files();
  // Without a folder that refuses files to root as well, the failure cannot be produced, so the
  // test is skipped.
  if (!refusing) GTEST_SKIP() << "no sysfs here";
  fs::create_directory_symlink(*refusing, folder);
  const fs::path chosen = source("name with spaces.pdf");
  gui.answer("tk_getOpenFile", tcl_list({chosen.string()}));
  add(*dialog);
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // The message gives the folder by the path the dialog uses, not by the target of the link.
  EXPECT_EQ(boxes[0].option("message"), "These files could not be attached:\n\n" + chosen.string() +
                                            ": Cannot write the copy in " + folder.string() + ": Permission denied");
}

TEST_F(AttachmentsDialogTest, TheWindowAnswersWhileBigFilesAreCopied) {
  const auto dialog = open_dialog();
  // 1 GiB sparse with data at both ends, and 256 MiB of real data.
  const fs::path sparse = originals.path() / "container scan.tif";
  {
    std::ofstream(sparse, std::ios::binary) << "head";
    // Growing the file past its four written bytes leaves a hole instead of writing zeros.
    fs::resize_file(sparse, 1ull << 30);
    // Opened for reading and writing because output alone would truncate the file.
    std::fstream tail(sparse, std::ios::in | std::ios::out | std::ios::binary);
    // Four bytes before the end, so that "tail" finishes exactly at 1 GiB and does not lengthen
    // the file.
    tail.seekp((1ll << 30) - 4);
    tail << "tail";
  }
  const fs::path dense = originals.path() / "bill of lading.pdf";
  write_dense(dense, 256);
  gui.answer("tk_getOpenFile", tcl_list({sparse.string(), dense.string()}));

  const testing_support::AnswerProbe probe;
  const auto start = std::chrono::steady_clock::now();
  invoke(dialog->add_button);
  // The press has returned while the work still goes on, so the button must be marked busy and the
  // pointer must show a watch.
  EXPECT_TRUE(tk::is_busy(dialog->add_button));
  EXPECT_EQ(tk::call(dialog->window().path(), "cget", "-cursor").str(), "watch");
  ASSERT_TRUE(testing_support::pump_until([&] { return !dialog->adding(); }, std::chrono::seconds(60)));
  const auto took = testing_support::milliseconds_since(start);
  // Copied on the window's thread, the files held the window for all of the copy; on a worker
  // the window answers within a small part of it. Half the copy's own time in this run is the
  // bound, so that it grows with the machine's load (or a sanitizer) as the copy does.
  EXPECT_LT(probe.report("attaching 1 GiB sparse + 256 MiB (the copy took " + std::to_string(took.count()) + " ms)"),
            took / 2);

  EXPECT_EQ(shown(*dialog), (std::vector<std::string>{"container scan.tif", "bill of lading.pdf"}));
  const fs::path copy = *attachments_repo::list_for_invoice(invoice_id).at(0).text("stored_path");
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1ll << 30);
  // st_blocks counts units of 512 bytes. A copy that wrote out the zeros would take about 1 GiB
  // here, far over the 16 MiB allowed.
  EXPECT_LT(st.st_blocks * 512, 16ll << 20);  // the holes stayed holes
  EXPECT_EQ(fs::file_size(*attachments_repo::list_for_invoice(invoice_id).at(1).text("stored_path")), 256u << 20);
}

TEST_F(AttachmentsDialogTest, ClosingTheDialogDuringACopyStopsItSafely) {
  auto dialog = open_dialog();
  const fs::path dense = originals.path() / "big.pdf";
  // Large enough for the copy to be still under way when the window is destroyed; the assertion
  // after the press confirms that it is running.
  write_dense(dense, 512);
  gui.answer("tk_getOpenFile", tcl_list({dense.string(), source("after.pdf").string()}));
  invoke(dialog->add_button);
  ASSERT_TRUE(dialog->adding());
  // Kept apart from the dialog, because its busy state is checked after the test's pointer to the
  // dialog is gone.
  const tk::Widget add_button = dialog->add_button;
  dialog->window().destroy();
  dialog.reset();
  // Waits for the worker to end and for the dialog to stop holding itself; until both have
  // happened the checks below could run too early.
  ASSERT_TRUE(testing_support::pump_until([] { return app::ui::workers_running() == 0 && tk::self_owned_count() == 0; },
                                          std::chrono::seconds(30)));
  pump();
  EXPECT_FALSE(tk::is_busy(add_button));
  // Neither the interrupted file nor the one queued after it is recorded, so closing abandons the
  // whole rest of the batch.
  EXPECT_TRUE(stored_names().empty());
  const fs::path folder = gui.data_dir() / "attachments" / invoice_id;
  // The folder may never have been made. If it was, no partial copy may remain in it.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
}

// Uses the real starter without the fixture, since no window is involved. The error names the
// program, not the document passed to it.
TEST(XdgShellOpenStart, SaysWhyTheProgramCouldNotStart) {
  EXPECT_EQ(platform::XdgShellOpen("no-such-opener-anywhere").start("/tmp/a.pdf"),
            "no-such-opener-anywhere: No such file or directory");
}

}  // namespace
