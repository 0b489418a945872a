#pragma once
// Bill item store: the line items of each bill (`invoice_items`), written only as a whole set
// per bill. Items stay on this PC and are never synced.

#include <string>
#include <vector>

#include "app/db/database.h"

namespace app::invoice_items_repo {

using database::Row;

// One bill line as the bill form builds it. Stored with the amount to whole paisa and the
// particular made safe (valid UTF-8 without control characters).
struct LineItem {
  std::string particular;
  double amount = 0.0;
};

// The bill's items ordered by position.
std::vector<Row> list_for_invoice(const std::string& invoice_id);

// Replaces every item of the bill with `items` at positions 0, 1, ... (fresh ids). An empty
// list only deletes. Joins the caller's transaction when one is open. An item amount that is
// not finite or beyond money::MAX_AMOUNT throws BusinessRuleError before anything is written.
void replace_for_invoice(const std::string& invoice_id, const std::vector<LineItem>& items);

}  // namespace app::invoice_items_repo
