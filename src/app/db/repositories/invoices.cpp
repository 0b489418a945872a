/*
 * Keeps bills and their running balances. Creating a bill cleans the typed values, works out
 * amount, paid and due, and then writes the bill, its lines and any advance payment in one
 * transaction; a later payment updates the balance and adds its own row in the same way. Local
 * writes set dirty and stamp updated_at, and the push side lists dirty rows and clears those whose
 * stamp still matches. Pulled records pass through upsert_from_server, which gives way to a dirty
 * local row. Deleting and item writing rely on the item and payment stores joining the transaction
 * opened here.
 */
#include "app/db/repositories/invoices.h"

#include <algorithm>

#include "app/db/repositories/errors.h"
#include "app/db/repositories/payments.h"
#include "app/db/repositories/store_helpers.h"
#include "app/utils/ids.h"
#include "app/utils/rounding.h"
#include "app/utils/text.h"
#include "app/utils/units.h"

namespace app::invoices_repo {

namespace {

constexpr std::size_t kServiceMaxLength = 300;

// The particulars joined with ", ", cut to 300 code points; nullopt when empty.
std::optional<std::string> service_summary(const std::vector<LineItem>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += items[i].particular;
  }
  std::string cut = text::slice(joined, 0, kServiceMaxLength);
  if (cut.empty()) return std::nullopt;
  return cut;
}

// "10 CTN / 250 KG", either half alone, or nullopt.
std::optional<std::string> qty_weight_summary(const std::optional<std::string>& total_package,
                                              const std::optional<std::string>& gross_weight) {
  std::string out;
  for (const auto& part : {units::with_unit(total_package, units::CTN),
                           units::with_unit(gross_weight, units::KG)}) {
    // A missing half is skipped, and the separator goes in only when text is already there, so a
    // weight of 250 alone gives "250 KG" with no leading slash.
    if (!part || part->empty()) continue;
    if (!out.empty()) out += " / ";
    out += *part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A NULL amount counts as 0, so a bill without a stored due balance accepts no payment beyond the
// small tolerance.
double real_or_zero(const Row& row, const char* column) { return row.real(column).value_or(0.0); }

}  // namespace

std::vector<Row> list_for_customer(const std::string& customer_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM invoices WHERE customer_id = ? ORDER BY date DESC",
                         {customer_id});
}

std::optional<Row> get_by_id(const std::string& invoice_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query_one("SELECT * FROM invoices WHERE id = ?", {invoice_id});
}

bool invoice_no_exists(const std::string& invoice_no) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query_one("SELECT 1 FROM invoices WHERE invoice_no = ?", {invoice_no}).has_value();
}

std::string next_invoice_no_suggestion() {
  database::ReadSnapshot snapshot;
  // COUNT without GROUP BY returns one row even for an empty table, so the row is read without a
  // check. With 7 bills the first number tried is INV-008.
  const auto row = snapshot.db().query_one("SELECT COUNT(*) AS n FROM invoices");
  // After deletions COUNT + 1 can be a number in use; step up to the first free one.
  return repositories::detail::numbered_suggestion("INV-", (*row)["n"].as_int(), &invoice_no_exists);
}

namespace {

// The bill as it is stored: amounts to whole paisa and texts made safe, so the bill's figures
// are the ones shown and its advance is the paid amount exactly.
NewInvoice stored_form(const NewInvoice& invoice) {
  using repositories::detail::safe_text;
  NewInvoice out;
  out.customer_id = invoice.customer_id;
  out.invoice_no = safe_text(invoice.invoice_no);
  out.date = safe_text(invoice.date);
  for (const LineItem& item : invoice.items) {
    out.items.push_back({safe_text(item.particular), repositories::detail::storable_paisa(item.amount)});
  }
  out.awb = safe_text(invoice.awb);
  out.awb_date = safe_text(invoice.awb_date);
  out.total_package = safe_text(invoice.total_package);
  out.gross_weight = safe_text(invoice.gross_weight);
  out.shipment_mode = safe_text(invoice.shipment_mode);
  out.paid_now = repositories::detail::storable_paisa(invoice.paid_now);
  out.note = safe_text(invoice.note, text::FieldLines::Several);
  return out;
}

}  // namespace

std::string create_invoice(const NewInvoice& typed) {
  const NewInvoice invoice = stored_form(typed);
  double sum = 0.0;
  for (const LineItem& item : invoice.items) sum += item.amount;
  // Adding doubles leaves binary residue (0.1 + 0.2 gives 0.30000000000000004), so the sum is
  // rounded back to two places before paid and due are derived from it.
  const double amount = rounding::round2(sum);
  repositories::detail::require_storable(amount);  // items within the bound can exceed it together
  const std::optional<std::string> service = service_summary(invoice.items);
  const std::optional<std::string> qty_weight =
      qty_weight_summary(invoice.total_package, invoice.gross_weight);
  // For an amount of 500, a paid_now of 800 becomes 500 with due 0, and a paid_now of -20 becomes
  // 0 with due 500. If the items add up to -50, paid is 0 and due is -50.
  const double paid = std::max(0.0, std::min(invoice.paid_now, amount));
  const double due = rounding::round2(amount - paid);

  // Opened only after the figures have passed their checks, so a refused bill never reaches the
  // database.
  database::Transaction tx;
  const std::string id = ids::new_id();
  tx.db().execute(
      "INSERT INTO invoices (id, customer_id, invoice_no, date, awb, awb_date, service, "
      "qty_weight, total_package, gross_weight, shipment_mode, amount, paid_amount, due_amount, "
      "note, updated_at, dirty) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
      {id, invoice.customer_id, invoice.invoice_no, invoice.date, invoice.awb, invoice.awb_date,
       service, qty_weight, invoice.total_package, invoice.gross_weight, invoice.shipment_mode,
       amount, paid, due, invoice.note, ids::now_iso()});
  // Joins the open transaction, so a failure while writing the lines also takes back the bill row
  // inserted above.
  invoice_items_repo::replace_for_invoice(id, invoice.items);
  // The advance is stored as a payment of exactly the bill's paid_amount, which keeps that column
  // equal to the sum of the bill's payments from the start. Nothing paid means no payment row.
  if (paid > 0) {
    tx.db().execute(
        "INSERT INTO payments (id, customer_id, invoice_id, date, amount, method, note, synced) "
        "VALUES (?, ?, ?, ?, ?, 'cash', ?, 0)",
        {ids::new_id(), invoice.customer_id, id, invoice.date, paid, ADVANCE_PAYMENT_NOTE});
  }
  tx.commit();
  return id;
}

std::string record_payment(const std::string& invoice_id, const std::string& date, double typed_amount,
                           const std::string& method, const std::optional<std::string>& note) {
  // Whole paisa before the checks: the payment stored is the one shown, and the bill's paid
  // amount stays the sum of its payments.
  const double amount = repositories::detail::storable_paisa(typed_amount);
  database::Transaction tx;
  // Read inside the transaction that updates the bill, so the balance checked is the balance
  // changed.
  const auto bill = tx.db().query_one("SELECT * FROM invoices WHERE id = ?", {invoice_id});
  if (!bill) throw repositories::BusinessRuleError(INVOICE_NOT_FOUND);
  // The margin is below one paisa and absorbs the residue of doubles: with 100.00 due, 100.00
  // passes and 100.01 is refused, being above 100.009.
  if (amount > real_or_zero(*bill, "due_amount") + 0.009) {
    throw repositories::BusinessRuleError(PAYMENT_EXCEEDS_DUE);
  }
  // Due is recomputed from the bill's amount rather than reduced from the old due, so the three
  // figures stay consistent. For a bill of 1000 with 200 paid, a payment of 300 gives paid 500 and
  // due 500.
  const double new_paid = rounding::round2(real_or_zero(*bill, "paid_amount") + amount);
  const double new_due = rounding::round2(real_or_zero(*bill, "amount") - new_paid);
  // A huge negative payment can push the totals past what a number holds.
  repositories::detail::require_finite(new_paid);
  repositories::detail::require_finite(new_due);
  const std::string payment_id = ids::new_id();
  // updated_at has to change with the balance: mark_synced clears dirty where the stamp equals the
  // pushed one, so an unchanged stamp would let a push already under way hide this payment.
  tx.db().execute(
      "UPDATE invoices SET paid_amount = ?, due_amount = ?, updated_at = ?, dirty = 1 WHERE id = ?",
      {new_paid, new_due, repositories::detail::fresh_timestamp(bill->text("updated_at")),
       invoice_id});
  // The customer comes from the bill row, not from the caller, so the payment and its bill agree
  // on whose it is.
  tx.db().execute(
      "INSERT INTO payments (id, customer_id, invoice_id, date, amount, method, note, synced) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
      {payment_id, (*bill)["customer_id"], invoice_id, repositories::detail::safe_text(date), amount,
       repositories::detail::safe_text(method), repositories::detail::safe_text(note)});
  tx.commit();
  return payment_id;
}

void upsert_from_server(const nlohmann::ordered_json& row) {
  const repositories::detail::PulledRecord record(row, "invoice");
  const std::string id = record.text("id");
  // The order must match the column list of the INSERT below, and the customer check reads index
  // 1. A date such as "2024-05-17T00:00:00Z" is stored as "2024-05-17".
  const database::Params params = {id,
                                   record.text("customerId"),
                                   record.text("invoiceNo"),
                                   text::slice(record.text("date"), 0, 10),
                                   record.optional_text("awb"),
                                   record.optional_text("service"),
                                   record.optional_text("qtyWeight"),
                                   record.number("amount"),
                                   record.number("paidAmount"),
                                   record.number("dueAmount"),
                                   record.optional_text("note"),
                                   record.text("updatedAt")};
  database::Transaction tx;
  const auto local = tx.db().query_one("SELECT dirty FROM invoices WHERE id = ?", {id});
  // A NULL dirty flag counts as 0, so such a row is overwritten by the pulled one.
  if (local && (*local)["dirty"].integer().value_or(0) != 0) {
    tx.commit();  // unpushed local changes win
    return;
  }
  const std::string& customer_id = params[1].as_text();
  // Checked by hand so that the error names both the bill and the customer it lacks.
  if (!tx.db().query_one("SELECT 1 FROM customers WHERE id = ?", {customer_id})) {
    throw repositories::InvalidRecordError("Invalid invoice record " + id +
                                           " from the server: its customer " + customer_id +
                                           " does not exist");
  }
  // Updating in place on a known id leaves the columns not listed here as they are; deleting and
  // reinserting the row would lose the local-only ones.
  tx.db().execute(
      "INSERT INTO invoices (id, customer_id, invoice_no, date, awb, service, qty_weight, amount, "
      "paid_amount, due_amount, note, updated_at, dirty) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT(id) DO UPDATE SET customer_id = excluded.customer_id, "
      "invoice_no = excluded.invoice_no, date = excluded.date, awb = excluded.awb, "
      "service = excluded.service, qty_weight = excluded.qty_weight, amount = excluded.amount, "
      "paid_amount = excluded.paid_amount, due_amount = excluded.due_amount, "
      "note = excluded.note, updated_at = excluded.updated_at, dirty = 0",
      params);
  tx.commit();
}

std::vector<Row> list_dirty() {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM invoices WHERE dirty = 1");
}

void mark_synced(const std::vector<PushedRow>& pushed) {
  repositories::detail::mark_pushed_rows("invoices", pushed);
}

void mark_for_push(const std::string& invoice_id) {
  repositories::detail::mark_pending("invoices", invoice_id);
}

std::set<std::string> list_all_not_dirty_ids() {
  database::ReadSnapshot snapshot;
  return repositories::detail::id_set(snapshot.db().query("SELECT id FROM invoices WHERE dirty = 0"));
}

void delete_invoice(const std::string& invoice_id) {
  database::Transaction tx;
  // An empty list makes this a plain delete of the lines. This call and the next join the
  // transaction above, so their own commits do not make the deletions final; the last commit here
  // does.
  invoice_items_repo::replace_for_invoice(invoice_id, {});
  payments_repo::delete_for_invoice(invoice_id);
  tx.db().execute("DELETE FROM invoices WHERE id = ?", {invoice_id});
  tx.commit();
}

CustomerTotals totals_for_customer(const std::string& customer_id) {
  database::ReadSnapshot snapshot;
  // SUM over no rows is NULL, so COALESCE gives a customer without bills zeros. The aggregate
  // still returns one row, which makes reading it unchecked valid.
  const auto row = snapshot.db().query_one(
      "SELECT COUNT(*) AS count, COALESCE(SUM(amount), 0) AS bill, "
      "COALESCE(SUM(paid_amount), 0) AS paid, COALESCE(SUM(due_amount), 0) AS due "
      "FROM invoices WHERE customer_id = ?",
      {customer_id});
  CustomerTotals totals;
  totals.count = (*row)["count"].as_int();
  totals.bill = (*row)["bill"].as_real();
  totals.paid = (*row)["paid"].as_real();
  totals.due = (*row)["due"].as_real();
  return totals;
}

}  // namespace app::invoices_repo
