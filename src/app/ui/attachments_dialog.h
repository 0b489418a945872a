#pragma once
// The "Invoice Attachments" dialog: the files attached to one bill, kept as local copies in the
// bill's folder of the data folder (never uploaded). Lists them by name and lets the user add
// several at once, open one with its associated program, and remove one.
//
// A Tk toplevel made transient for the window of its parent, holding Tk's local grab while it
// exists. It owns itself: open() builds and fills it and returns at once; it is deleted after
// its window is destroyed (closed by the user, or with its parent screen). Every change is
// written to the store at once. Message boxes and the file dialog open over the dialog itself,
// so none hides behind its grab. GUI thread only.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/ui/busy_worker.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class AttachmentsDialog : public std::enable_shared_from_this<AttachmentsDialog> {
 public:
  // Opens the dialog for the bill `invoice_id` over `parent` (the customer file), filled.
  static std::shared_ptr<AttachmentsDialog> open(const tk::Widget& parent, std::string invoice_id);

  AttachmentsDialog(const AttachmentsDialog&) = delete;
  AttachmentsDialog& operator=(const AttachmentsDialog&) = delete;

  const std::string invoice_id;
  const tk::Widget& window() const { return top_; }

  // Empties the list and refills it from the store, oldest attachment first.
  void _refresh();
  // The tree item of the topmost selected row, or nullopt.
  std::optional<std::string> _selected() const;
  // "+ Add File...": copies every chosen file on a worker thread under the busy rule (the
  // window answers meanwhile), reloads once, then names each file that could not be
  // attached, with what failed, in one error box. Closing the dialog meanwhile stops the
  // copying: the file under way and the ones after it are not attached.
  void _add_file();
  // True while chosen files are being copied (tests).
  bool adding() const { return adding_.running(); }
  // (attachment id, stored path) of a tree item, looked up afresh in the store; (nullopt,
  // nullopt) when the item maps to no attachment of this bill any more.
  std::pair<std::optional<std::string>, std::optional<std::string>> _stored_path_for(const std::string& row_id) const;
  // "Open" and a double click: the stored copy must exist and be readable; then the
  // associated program is started. Either failure shows "Failed to open" with the reason.
  void _open_selected();
  // "Remove": asks, then deletes the record and the stored copy (never the user's original).
  void _remove_selected();

  // Widgets (read by tests).
  tk::Widget tree;
  tk::Widget add_button;
  tk::Widget open_button;
  tk::Widget remove_button;
  std::unordered_map<std::string, std::string> _row_ids;  // tree item -> attachment id

 private:
  AttachmentsDialog(const tk::Widget& parent, std::string invoice_id);
  void _build();
  // A command that runs `method` while the dialog is alive, keeping it alive meanwhile.
  tk::Command command(void (AttachmentsDialog::*method)(), const char* where);

  tk::Widget top_;
  std::vector<tk::Command> commands_;
  BusyWorker adding_;
};

}  // namespace app::ui
