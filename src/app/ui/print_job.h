#pragma once
// A print (a bill, a receipt, the monthly report, a test print, a demo bill) drawn and sent on
// a worker under the busy rule of the button that asked for it (tk/busy.h): the window keeps
// answering, the button takes no click until the outcome has been shown, so a double click
// prints once.
//
// Everything the print needs (the bill, its items, the settings, the profile, the layout, the
// printer's name) is gathered on the GUI thread before start_print is called; the work touches
// no Tcl, no widget and no setting. Back on the GUI thread a saved PDF is opened with the
// associated program (while the button is still busy), the button is given back, and `show`
// presents the outcome. Unlike BusyWorker, the outcome is never dropped: a print that was sent
// must be reported even when the screen or dialog that asked for it has closed meanwhile, so
// `show` is given the asking window when it still exists, else the main window. `show` must
// therefore capture no screen or dialog object, only values and widget paths. GUI thread only,
// apart from the work itself.

#include <functional>

#include "app/printing/rows.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

using PrintWork = std::function<printing::PrintResult()>;
// `parent`: the window given to start_print when it still exists, else the main window.
using ShowPrintOutcome = std::function<void(const printing::PrintResult&, const tk::Widget& parent)>;

// Makes `button` busy and starts `work` on a worker. False, with nothing started, when the
// button is busy already (a dropped click). An exception escaping `work` becomes a failed
// result with its message. Throws when no thread can be started (the button is given back).
bool start_print(const tk::Widget& button, const tk::Widget& parent, PrintWork work, ShowPrintOutcome show);

}  // namespace app::ui
