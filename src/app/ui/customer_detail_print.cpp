// Printing a bill from the customer file and opening its attachments.

#include "app/ui/customer_detail_screen.h"

namespace app::ui {

void CustomerDetailScreen::_print_selected_invoice() {}

void CustomerDetailScreen::_print_invoice(const std::string& /*invoice_id*/) {}

void CustomerDetailScreen::_manage_attachments() {}

}  // namespace app::ui
