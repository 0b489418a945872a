#pragma once
// Keeps the local records and the user's account on the web service in step.
//
// - push: every pending customer, bill, payment and expense goes to POST /api/sync/push, kind by
//   kind in batches of PUSH_BATCH_SIZE, and a batch is marked as sent only after the service
//   acknowledged exactly its number of records (rows changed meanwhile stay pending).
// - pull: GET /api/sync/pull?since=<cursor> applies the service's customers, bills and expenses
//   (a row with unpushed local changes is never overwritten) and moves the cursor
//   (`last_pull_at`) only after the whole reply was applied.
// - sync_now: push then pull, as one result for the main window's header.
// - reconcile_*: for "Refresh" only; removes local records that the service no longer has.
//
// A pull reply is applied in one transaction, all of it or nothing; every mark or deletion
// commits on its own, so an interrupted run keeps what it did and the next run carries on.
// All operations block on the network; callers run them on a worker thread, one at a time.
// The module keeps no state in memory.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/client.h"
#include "app/db/database.h"

namespace app::sync {

using Json = nlohmann::ordered_json;

inline constexpr int PUSH_BATCH_SIZE = 40;

// The wire keys, in the fixed order of a push.
inline constexpr const char* CUSTOMERS_KEY = "tarnlowCustomers";
inline constexpr const char* INVOICES_KEY = "tarnlowInvoices";
inline constexpr const char* PAYMENTS_KEY = "tarnlowPayments";
inline constexpr const char* EXPENSES_KEY = "tarnlowExpenses";

// The cursor of a database that never pulled.
inline constexpr const char* EPOCH_CURSOR = "1970-01-01T00:00:00+00:00";

inline constexpr const char* OFFLINE_MESSAGE = "Offline \u2014 no internet connection.";

// Wire key -> number of records.
using Counts = std::map<std::string, std::int64_t>;

// Called with the records sent and acknowledged so far and the number pending at the start of
// the push, on the worker thread: (0, total) first, then after every batch.
using ProgressCallback = std::function<void(int done, int total)>;

// The records of the sync wire, built from stored rows; to_json() gives the members in wire
// order, a NULL column as JSON null.
struct SyncCustomerRecord {
  std::string id;
  std::optional<std::string> customer_code;
  std::optional<std::string> name;
  std::optional<std::string> mobile;
  std::optional<std::string> email;
  std::optional<std::string> company;
  std::optional<std::string> address;
  Json to_json() const;
};

struct SyncInvoiceRecord {
  std::string id;
  std::optional<std::string> customer_id;
  std::optional<std::string> invoice_no;
  std::optional<std::string> date;
  std::optional<std::string> awb;
  std::optional<std::string> service;
  std::optional<std::string> qty_weight;
  double amount = 0.0;
  double paid_amount = 0.0;
  double due_amount = 0.0;
  std::optional<std::string> note;
  Json to_json() const;
};

struct SyncPaymentRecord {
  std::string id;
  std::optional<std::string> customer_id;
  std::optional<std::string> invoice_id;
  std::optional<std::string> date;
  double amount = 0.0;
  std::optional<std::string> method;
  std::optional<std::string> note;
  Json to_json() const;
};

struct SyncExpenseRecord {
  std::string id;
  std::optional<std::string> date;
  std::optional<std::string> category;
  double amount = 0.0;
  std::optional<std::string> note;
  Json to_json() const;
};

SyncCustomerRecord _serialize_customer(const database::Row& row);
SyncInvoiceRecord _serialize_invoice(const database::Row& row);
SyncPaymentRecord _serialize_payment(const database::Row& row);
SyncExpenseRecord _serialize_expense(const database::Row& row);

// Consecutive slices of `size` items (the last holds the rest); empty for an empty list.
template <typename T>
std::vector<std::vector<T>> _chunk(const std::vector<T>& items, std::size_t size) {
  std::vector<std::vector<T>> chunks;
  for (std::size_t start = 0; start < items.size(); start += size) {
    const std::size_t end = std::min(items.size(), start + size);
    chunks.emplace_back(items.begin() + start, items.begin() + end);
  }
  return chunks;
}

// Adds every whole-number member of the acknowledgement's `counts` object into `into`;
// members that are not whole numbers are skipped.
void _merge_counts(Counts& into, const Json& counts);

// A pending record that cannot be written as JSON for the web service (an amount that is not a
// finite number, stored before the stores refused such amounts). The message names its kind
// and id; the record stays pending.
class UnsendableRecordError : public client::ApiError {
 public:
  explicit UnsendableRecordError(const std::string& message) : client::ApiError(0, message) {}
};

// Sends every pending record and returns the acknowledged counts of all batches. Throws
// client::ApiOfflineError and client::ApiError from the client unchanged, and
// client::ApiError (status 0, "Sync verification failed: ...") when a batch is acknowledged
// with another number than sent; that batch and everything after it stay pending. A record
// that cannot be encoded is left out of its batch and pending; once everything else was sent,
// UnsendableRecordError names the first such record. Store errors pass through.
Counts push(const ProgressCallback& on_progress = nullptr);

// Applies the service's changes since `last_pull_at` (default EPOCH_CURSOR) and stores the
// reply's "serverTime" (or now, when it has none) as the new cursor. Returns the number of
// records received under tarnlowCustomers, tarnlowInvoices and tarnlowExpenses, including
// those skipped because the local row has unpushed changes. A reply that is not an object
// with those three lists of records with text ids, or whose "serverTime" text is not an ISO
// 8601 time of at most 64 characters, throws client::ApiError (status 0) before anything is
// applied. A "shopProfile" object in the reply refreshes the company profile
// settings. The records, the profile and the cursor are written in one transaction: a record
// that cannot be applied (a missing or malformed member, a bill of an unknown customer, a
// database error) throws client::ApiError (status 0) naming its kind, id and the reason, and
// nothing of the reply is written.
Counts pull();

// The outcome of one sync run. A failed run has both maps empty.
struct SyncResult {
  bool ok = false;
  Counts pushed;
  Counts pulled;
  std::optional<std::string> error;
};

// push (with on_progress) then pull, then `last_sync_at` = now. ApiOfflineError becomes
// OFFLINE_MESSAGE (no connection was made; ApiTransferError keeps its own text: a connection was
// made but no usable reply came; so does ApiProxyError: the proxy failed, and ApiTokenError: the
// stored token cannot be sent) and ApiError (a wrong address setting included) its message in
// a failed result, bounded by text::bounded_message; any
// other exception reaches the caller. An unsendable record does not stop the pull; the run still fails with its
// message.
SyncResult sync_now(const ProgressCallback& on_progress = nullptr);

// Each asks the service for all records (since EPOCH_CURSOR, the cursor is neither read nor
// written) and deletes the local records of its kind that have no pending change and that the
// service no longer lists; returns how many it deleted (records removed with them are not
// counted). A reply without the kind's list of records with text ids throws client::ApiError
// (status 0) before anything is deleted. Run in this order: customers, invoices, expenses,
// payments. A customer is kept (and not counted) while one of its bills is pending or one of
// their payments is unpushed, and a bill while one of its payments is unpushed; such a kept
// customer or bill is marked to be pushed again, so the payment never reaches the service
// without them.
int reconcile_customers();
int reconcile_invoices();
int reconcile_expenses();
int reconcile_payments();

}  // namespace app::sync
