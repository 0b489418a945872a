#pragma once
// Bill store: the C & F bills (`invoices`), created with their items and advance payment,
// paid against, and kept in step with the web service through the `dirty` flag
// (1 = local change not yet pushed).
//
// Each operation holds the connection lock for its whole run and writes inside one
// transaction (app/db/database.h): a failure anywhere leaves nothing behind. Texts and dates
// are stored made safe (valid UTF-8 without control characters; the note keeps its
// tabs and lines), and amounts taken to whole paisa (money::whole_paisa); pulled bills are
// kept exactly as sent.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/database.h"
#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/sync_marks.h"

namespace app::invoices_repo {

using database::Row;
using invoice_items_repo::LineItem;
using repositories::PushedRow;

// Everything the bill form passes to create_invoice.
struct NewInvoice {
  std::string customer_id;
  std::string invoice_no;
  std::string date;
  std::vector<LineItem> items;
  std::optional<std::string> awb;
  std::optional<std::string> awb_date;
  std::optional<std::string> total_package;
  std::optional<std::string> gross_weight;
  std::optional<std::string> shipment_mode;
  double paid_now = 0.0;
  std::optional<std::string> note;
};

// Totals over one customer's bills; sums are not rounded.
struct CustomerTotals {
  std::int64_t count = 0;
  double bill = 0.0;
  double paid = 0.0;
  double due = 0.0;
};

inline constexpr const char* INVOICE_NOT_FOUND = "Invoice not found";
inline constexpr const char* PAYMENT_EXCEEDS_DUE = "Payment amount exceeds the invoice's due balance";
inline constexpr const char* ADVANCE_PAYMENT_NOTE = "Advance payment at invoice creation";

// The customer's bills by date text, newest first.
std::vector<Row> list_for_customer(const std::string& customer_id);

std::optional<Row> get_by_id(const std::string& invoice_id);

bool invoice_no_exists(const std::string& invoice_no);

// "INV-" + (number of bills + 1), at least three digits, or the first free number above it
// when that one is taken (bills were removed). Still only a suggestion: check it at save.
std::string next_invoice_no_suggestion();

// Stores the bill (each item amount and paid_now first taken to whole paisa; amount = items' sum
// rounded to 2 places, paid = paid_now clamped to [0, amount], due = amount - paid rounded), its
// items and, when paid > 0, a 'cash' advance payment, all in one transaction. Returns the bill's
// id. An item amount, their sum or paid_now that is not a finite number throws
// repositories::BusinessRuleError (AMOUNT_NOT_FINITE), and one of them or the bill's amount beyond
// money::MAX_AMOUNT either way BusinessRuleError(amount_too_large_message()), before anything is
// written. Paid now above the amount is still clamped here; the bill form refuses it.
std::string create_invoice(const NewInvoice& invoice);

// Records a payment, taken to whole paisa first, against the bill's due balance (up to 0.009 above
// it is accepted) and updates the bill's paid and due amounts, in one transaction. Returns the
// payment's id. Throws repositories::BusinessRuleError with INVOICE_NOT_FOUND, PAYMENT_EXCEEDS_DUE
// or AMOUNT_NOT_FINITE (the amount, or the paid or due total it leads to) or
// amount_too_large_message() (the amount beyond money::MAX_AMOUNT) before writing anything.
std::string record_payment(const std::string& invoice_id, const std::string& date, double amount,
                           const std::string& method = "cash",
                           const std::optional<std::string>& note = std::nullopt);

// Applies one pulled bill record with dirty = 0 unless the local row has unpushed changes.
// Required: "id", "customerId", "invoiceNo", "date" (cut to 10 characters), "updatedAt"
// (strings) and "amount", "paidAmount", "dueAmount" (finite numbers, kept as sent even beyond
// money::MAX_AMOUNT: the screens and printing report a figure they cannot show); optional strings
// "awb", "service", "qtyWeight", "note" (absent = NULL). The local-only columns awb_date,
// total_package, gross_weight and shipment_mode are never written. A malformed record throws
// InvalidRecordError before anything is written, and so does a record whose customer has no
// local row (a pull applies customers before bills).
void upsert_from_server(const nlohmann::ordered_json& row);

// Rows with dirty = 1, in no particular order.
std::vector<Row> list_dirty();

// Clears dirty on the listed rows that still carry the pushed updated_at; a bill paid
// against since it was listed stays pending. Nothing for an empty list.
void mark_synced(const std::vector<PushedRow>& pushed);

std::set<std::string> list_all_not_dirty_ids();

// Marks the row to be pushed again (dirty = 1): Refresh keeps it for unpushed work that the
// web service cannot take without it.
void mark_for_push(const std::string& invoice_id);

// Deletes the bill's items, its payments and the bill, in one transaction (joining the
// caller's). Attachment rows and files are left alone. An unknown id deletes nothing.
void delete_invoice(const std::string& invoice_id);

CustomerTotals totals_for_customer(const std::string& customer_id);

}  // namespace app::invoices_repo
