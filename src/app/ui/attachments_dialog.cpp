/*
 * Shows the files attached to one bill in a modal window and passes adding, opening and removing
 * on to the attachment store. open() builds the widgets, fills the list and ties the object's life
 * to its window; from then on Tk commands drive it through weak references. The rows show file
 * names, so _row_ids leads from a tree item to an attachment id, and the stored path is looked up
 * again at the moment of use. _refresh() rebuilds rows and map together and has to follow a change
 * in the store. Copying runs on a worker, whose returned function reloads the list and reports
 * failures.
 */
#include "app/ui/attachments_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "app/db/repositories/invoice_attachments.h"
#include "app/platform/shell_open.h"
#include "app/ui/record_table.h"
#include "app/ui/tk/fitted_cells.h"
#include "app/ui/styles.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/file_dialogs.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/placement.h"
#include "app/utils/file_io.h"

namespace app::ui {

using tk::Widget;

namespace {

constexpr const char* kNote =
    "These files are kept locally in this PC's app data folder \xe2\x80\x94 never uploaded to the web.";

void select_a_file(const Widget& parent) {
  tk::show_info(parent, "Select a file", "Select an attachment first.");
}

// One line of the failure box: the store's message names the file or folder that failed;
// the chosen file is put in front when the message does not name it already.
std::string failure_line(const std::string& chosen, const std::exception& error) {
  // With chosen "a.pdf", the message "disk full" becomes "a.pdf: disk full", while "cannot read
  // a.pdf" is returned as it is.
  const std::string what = error.what();
  if (what.find(chosen) != std::string::npos) return what;
  return chosen + ": " + what;
}

// nullopt when `path` is a regular file that can be opened for reading; else why not.
std::optional<std::string> unreadable(const std::string& path) {
  try {
    // Opened as a test; the result is dropped and the outcome is whether this throws.
    file_io::open_regular_file(path);
    return std::nullopt;
  } catch (const std::system_error& e) {
    // The code's message is the bare system reason, so the path is added here. This handler has to
    // stand before the one for std::exception, the base class, which would otherwise catch it.
    return e.code().message() + ": " + path;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace

// Filling is kept out of the constructor because command() calls weak_from_this(), which is empty
// until a shared_ptr owns the object. The constructor is private, so make_shared cannot be used.
std::shared_ptr<AttachmentsDialog> AttachmentsDialog::open(const Widget& parent, std::string invoice_id) {
  std::shared_ptr<AttachmentsDialog> dialog(new AttachmentsDialog(parent, std::move(invoice_id)));
  try {
    dialog->_build();
    dialog->_refresh();
  } catch (...) {
    // Nothing ties the window to the object yet, so it is destroyed by hand; otherwise a
    // half-built window would stay on screen holding the grab.
    dialog->top_.destroy();
    throw;
  }
  // From here the window keeps the dialog alive, and the caller may drop the returned pointer.
  tk::keep_until_destroyed(dialog->top_, dialog);
  return dialog;
}

AttachmentsDialog::AttachmentsDialog(const Widget& parent, std::string id) : invoice_id(std::move(id)) {
  top_ = Widget::create("toplevel", parent);
  tk::call("wm", "title", top_.path(), "Invoice Attachments");
  tk::center_over(top_, tk::call("winfo", "toplevel", parent.path()).str(), 480, 420);
  tk::call("wm", "minsize", top_.path(), 420, 320);
  tk::call("wm", "transient", top_.path(), tk::call("winfo", "toplevel", parent.path()));
  tk::call("grab", "set", top_.path());
}

// The command is stored in the dialog's own commands_, so capturing a shared_ptr would form a
// cycle and the dialog would never be freed. The locked pointer holds the object for the whole
// call, as the method may show a box during which the window is destroyed.
tk::Command AttachmentsDialog::command(void (AttachmentsDialog::*method)(), const char* where) {
  return tk::Command(
      [weak = weak_from_this(), method](const std::vector<tk::Obj>&) {
        if (const auto self = weak.lock(); self && self->top_.exists()) ((*self).*method)();
      },
      where);
}

void AttachmentsDialog::_build() {
  // The buttons below pick these by index, so the order add, open, remove has to match
  // commands_[0] to [2].
  commands_.push_back(command(&AttachmentsDialog::_add_file, "+ Add File..."));
  commands_.push_back(command(&AttachmentsDialog::_open_selected, "Open"));
  commands_.push_back(command(&AttachmentsDialog::_remove_selected, "Remove"));

  const Widget form = Widget::create("ttk::frame", top_, "-padding", 16);
  form.pack("-fill", "both", "-expand", 1);

  const Widget button_row = Widget::create("ttk::frame", form);
  // Packed before the table: pack hands out space in packing order, so in a low window the table
  // shrinks and the buttons stay visible.
  button_row.pack("-side", "bottom", "-fill", "x", "-pady", tk::list(8, 0));
  add_button = Widget::create("ttk::button", button_row, "-text", "+ Add File...", "-style", "Brand.TButton",
                              "-command", commands_[0].name());
  add_button.pack("-side", "left");
  open_button = Widget::create("ttk::button", button_row, "-text", "Open", "-command", commands_[1].name());
  open_button.pack("-side", "left", "-padx", tk::list(6, 0));
  remove_button = Widget::create("ttk::button", button_row, "-text", "Remove", "-command", commands_[2].name());
  remove_button.pack("-side", "left", "-padx", tk::list(6, 0));

  // The wrap width fits the starting size: 480 less 16 of padding on both sides leaves 448 pixels.
  Widget::create("ttk::label", form, "-text", kNote, "-style", "Muted.TLabel", "-wraplength", 440)
      .pack("-side", "top", "-anchor", "w");

  const Table table = make_table(form, {{"filename", "File", std::nullopt, "w"}}, 8);
  table.frame.pack("-side", "top", "-fill", "both", "-expand", 1, "-pady", tk::list(10, 0));
  tree = table.tree;

  commands_.push_back(command(&AttachmentsDialog::_open_selected, "open attachment"));
  tree.bind("<Double-1>", commands_.back());
}

void AttachmentsDialog::_refresh() {
  tk::delete_fitted_rows(tree);
  // The old tree items are gone, so their ids must go too, or a stale item could still lead to an
  // attachment.
  _row_ids.clear();
  for (const auto& row : attachments_repo::list_for_invoice(invoice_id)) {
    _row_ids[add_row(tree, {row.text("filename").value_or("")})] = row.text("id").value_or("");
  }
}

std::optional<std::string> AttachmentsDialog::_selected() const {
  const auto selection = tree("selection").elements();
  if (selection.empty()) return std::nullopt;
  // The topmost selected row in list order decides, whatever order the selection is kept in.
  for (const auto& item : tree("children", "").elements()) {
    for (const auto& chosen : selection) {
      if (chosen.str() == item.str()) return item.str();
    }
  }
  return std::nullopt;
}

// Goes from item to id through _row_ids, then from id to record through the store. A record
// without a path still yields its id, so it can be removed although it cannot be opened.
std::pair<std::optional<std::string>, std::optional<std::string>> AttachmentsDialog::_stored_path_for(
    const std::string& row_id) const {
  const auto it = _row_ids.find(row_id);
  if (it == _row_ids.end()) return {std::nullopt, std::nullopt};
  for (const auto& row : attachments_repo::list_for_invoice(invoice_id)) {
    if (row.text("id") == it->second) return {it->second, row.text("stored_path")};
  }
  return {std::nullopt, std::nullopt};
}

void AttachmentsDialog::_add_file() {
  tk::FileDialogOptions options;
  options.title = "Choose file(s) to attach";
  const auto chosen = tk::ask_open_files(top_, options);
  // An empty choice means the user cancelled. The window may also have been destroyed while the
  // file dialog was open.
  if (chosen.empty() || !top_.exists()) return;
  // The bill id and the paths are captured as copies, so the worker reads no member of the dialog.
  adding_.start(add_button, [this, bill = invoice_id, chosen](const std::atomic<bool>& cancelled) {
    // Worker thread: the store only; `this` is used by the returned function alone.
    std::string failures;
    // Errors are caught per file: if the second of three fails, the first and third are still
    // attached and the box gets one line.
    for (const std::string& path : chosen) {
      if (cancelled) break;
      try {
        attachments_repo::add_attachment(bill, path, &cancelled);
      } catch (const file_io::CopyCancelled&) {
        // A stop asked for by closing is no failure, so it adds no line.
        break;
      } catch (const std::exception& error) {
        failures += "\n" + failure_line(path, error);
      }
    }
    return BusyWorker::Done([this, failures] {
      // Reloads even after failures, since other files of the same choice may have been attached.
      _refresh();
      if (!failures.empty()) {
        tk::show_error(top_, "Failed to attach", "These files could not be attached:\n" + failures);
      }
    });
  });
}

void AttachmentsDialog::_open_selected() {
  const auto item = _selected();
  if (!item) return select_a_file(top_);
  const auto [attachment_id, stored_path] = _stored_path_for(*item);
  if (!stored_path || stored_path->empty()) return;
  std::optional<std::string> failure = unreadable(*stored_path);
  if (!failure) failure = platform::shell_open().start(*stored_path);
  if (failure) tk::show_error(top_, "Failed to open", *failure);
}

void AttachmentsDialog::_remove_selected() {
  const auto item = _selected();
  if (!item) return select_a_file(top_);
  const auto [attachment_id, stored_path] = _stored_path_for(*item);
  if (!attachment_id) return;
  // The id was taken before the question, so a reload behind the box, as when a copy run ends,
  // does not change which attachment is removed.
  if (!tk::ask_yes_no(top_, "Confirm", "Remove this attachment?") || !top_.exists()) return;
  attachments_repo::remove_attachment(*attachment_id);
  _refresh();
}

}  // namespace app::ui
