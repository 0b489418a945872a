#pragma once
// The thermal receipt of a bill: 42 characters a line, ASCII amounts ("Tk 1,234.50").

#include <string>

#include "app/printing/escpos.h"
#include "app/printing/invoice.h"

namespace app::printing {

// The whole receipt as ESC/POS bytes, ready to be sent as one raw job. Every text prints as
// receipt_text gives it (a tab or a line break as a blank, other control characters and
// invisible format characters left out), so the only commands are the receipt's own. Throws
// for a value that cannot be printed; nothing has been sent then.
std::string compose_receipt(const InvoiceArgs& args,
                            const PrinterProfile& profile = default_printer_profile());

}  // namespace app::printing
