#pragma once
// Payment store: the read side and sync bookkeeping of `payments` (synced 0 = not yet pushed).
// Payment rows are written by the bill store only; payments are pushed, never pulled and
// never edited. Every operation runs under the connection lock (app/db/database.h).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/database.h"

namespace app::payments_repo {

using database::Row;

std::optional<Row> get_by_id(const std::string& payment_id);

// By date text, newest first.
std::vector<Row> list_for_customer(const std::string& customer_id);
std::vector<Row> list_for_invoice(const std::string& invoice_id);

// Payments whose date begins "YYYY-MM" of that month, oldest first, each with the customer's
// name (`customer_name`) and the bill's number (`invoice_no`); payments whose customer or bill
// row is missing are left out.
std::vector<Row> list_for_month(int year, int month);

// Rows with synced = 0, oldest date first.
std::vector<Row> list_unsynced();

// Sets synced = 1 on those ids in one statement. Nothing for an empty list.
void mark_synced(const std::vector<std::string>& payment_ids);

std::set<std::string> list_all_synced_ids();

// Deletes every payment of the bill (joins the caller's transaction).
void delete_for_invoice(const std::string& invoice_id);

// Deletes one payment; the bill's paid and due amounts are left as they are.
void delete_payment(const std::string& payment_id);

}  // namespace app::payments_repo
