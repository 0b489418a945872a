#pragma once
// What a printed bill shows, gathered from the stores and the settings: the bill with its items
// and payments, its customer, the company profile, the branding and the custom layout.

#include "app/config.h"
#include "app/db/database.h"
#include "app/printing/invoice.h"

namespace app::ui {

// The company name printed while `shop_name` is unset or NULL.
inline constexpr const char* DEFAULT_SHOP_NAME = config::DEFAULT_SHOP_NAME;
// The particular of the one line a bill without items prints when it has no service text.
inline constexpr const char* FALLBACK_PARTICULAR = "Service";

// A company-profile setting (shop_address, shop_phone ...): absent when unset, NULL or empty.
std::optional<std::string> profile_text(const char* key);

// The print request for `bill` (an `invoices` row) of `customer` (a `customers` row). Reads
// the bill's items (by position) and payments (newest first), the company profile, the
// branding getters and the custom layout; writes nothing. Fields of the bill and the customer
// pass as stored, a NULL as absent (as the empty text where the printer needs a text). A bill
// without items prints one line: its service text (FALLBACK_PARTICULAR when NULL or empty)
// with its amount. `shop_name` is DEFAULT_SHOP_NAME when the setting is missing or NULL; a
// stored empty text stays empty. The other company texts are absent when unset or empty.
// `printer_name` is left absent, so the configured printer is used. Store errors propagate.
printing::InvoiceArgs invoice_print_args(const database::Row& bill, const database::Row& customer);

}  // namespace app::ui
