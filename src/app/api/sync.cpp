#include "app/api/sync.h"

#include <cmath>
#include <regex>
#include <set>
#include <utility>

#include "app/api/client.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/db/repositories/sync_marks.h"
#include "app/utils/ids.h"
#include "app/utils/text.h"

namespace app::sync {

namespace {

constexpr const char* PUSH_PATH = "/api/sync/push";
constexpr const char* PULL_PATH = "/api/sync/pull";

// Pulled company profile member -> settings key.
constexpr std::pair<const char*, const char*> kShopProfileKeys[] = {
    {"shopName", "shop_name"},
    {"shopAddress", "shop_address"},
    {"shopPhone", "shop_phone"},
    {"shopEmail", "shop_email"},
    {"shopWebsite", "shop_website"},
    {"shopBankDetails", "shop_bank_details"},
    {"shopSignatoryName", "shop_signatory_name"},
    {"shopSignatoryDesignation", "shop_signatory_designation"},
};

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string verification_message(const std::string& noun) {
  return "Sync verification failed: server acknowledged a different number of " + noun +
         " than sent";
}

// The number under `key` of a push reply's "counts", when it is a number.
std::optional<double> acknowledged(const Json& reply, const char* key) {
  if (!reply.is_object()) return 0.0;
  const auto counts = reply.find("counts");
  if (counts == reply.end() || !counts->is_object()) return 0.0;
  const auto value = counts->find(key);
  if (value == counts->end()) return 0.0;
  if (!value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Posts one batch of one kind, checks the acknowledgement and merges its counts.
void send_batch(const char* key, Json records, const std::string& noun, Counts& counts) {
  Json body = Json::object();
  for (const char* k : {CUSTOMERS_KEY, INVOICES_KEY, PAYMENTS_KEY, EXPENSES_KEY}) {
    body[k] = Json::array();
  }
  const auto sent = static_cast<double>(records.size());
  body[key] = std::move(records);
  const Json reply = client::post(PUSH_PATH, body);
  const auto number = acknowledged(reply, key);
  if (!number || *number != sent) throw client::ApiError(0, verification_message(noun));
  _merge_counts(counts, reply.at("counts"));
}

using client::unexpected_reply;

// The longest cursor taken from a reply: an ISO 8601 time with nanoseconds and an offset is
// 35 characters.
constexpr std::size_t MAX_SERVER_TIME_CHARS = 64;

// An ISO 8601 date, or date and time with optional seconds, fraction and offset.
bool is_iso_timestamp(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}([Tt ]\d{2}:\d{2}(:\d{2}([.,]\d+)?)?([Zz]|[+-]\d{2}(:?\d{2})?)?)?)");
  return std::regex_match(text, form);
}

// The reply's "serverTime" when it is a non-empty text; refused unless it is an ISO 8601
// time of bounded length, since it is stored as the cursor and sent with every later pull.
std::optional<std::string> server_time_of(const Json& reply) {
  const auto it = reply.find("serverTime");
  if (it == reply.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() > MAX_SERVER_TIME_CHARS || !is_iso_timestamp(text)) {
    throw unexpected_reply("\"serverTime\" is not an ISO 8601 time");
  }
  return text;
}

// The reply's list under `key`, checked to be an array of objects with a text "id".
const Json& record_list(const Json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) {
    throw unexpected_reply(std::string("\"") + key + "\" is missing or not a list");
  }
  for (const Json& record : *it) {
    const auto id = record.is_object() ? record.find("id") : record.end();
    if (!record.is_object() || id == record.end() || !id->is_string()) {
      throw unexpected_reply(std::string("a record of \"") + key + "\" has no text id");
    }
  }
  return *it;
}

// The full download that every reconciliation pass starts from, and the ids under `key`.
std::set<std::string> service_ids(const char* key) {
  const Json reply = client::get(PULL_PATH, client::Params{{"since", EPOCH_CURSOR}});
  if (!reply.is_object()) throw unexpected_reply("the reply is not a JSON object");
  std::set<std::string> ids;
  for (const Json& record : record_list(reply, key)) ids.insert(record["id"].get<std::string>());
  return ids;
}

std::vector<std::string> stale(const std::set<std::string>& candidates,
                               const std::set<std::string>& service) {
  std::vector<std::string> ids;
  for (const auto& id : candidates) {
    if (service.count(id) == 0) ids.push_back(id);
  }
  return ids;
}

// True when the row is gone or its pending flag is no longer clear.
bool gone_or_dirty(const std::optional<database::Row>& row) {
  return !row || (*row)["dirty"].integer().value_or(1) != 0;
}

bool has_unpushed_payment(const std::string& bill_id) {
  for (const auto& payment : payments_repo::list_for_invoice(bill_id)) {
    if (payment["synced"].integer().value_or(0) == 0) return true;
  }
  return false;
}

// True while deleting the customer would take unpushed work with it: a pending bill, or a
// payment of one of its bills that has not been pushed.
bool holds_unpushed_work(const std::string& customer_id) {
  for (const auto& bill : invoices_repo::list_for_customer(customer_id)) {
    if (bill["dirty"].integer().value_or(1) != 0) return true;
    if (has_unpushed_payment(bill["id"].text().value_or(std::string()))) return true;
  }
  return false;
}

// The first member of a wire record that JSON cannot hold (a non-finite number), if any.
std::optional<std::string> unencodable_member(const Json& record) {
  for (const auto& [key, value] : record.items()) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return key;
  }
  return std::nullopt;
}

// Deletes each local row of one kind that the service no longer lists (candidates from
// `local_ids`, read after the download) unless `keep` says it must stay. The check and the
// delete run under one lock, so the user cannot add work in between.
template <typename Keep>
int delete_stale(const char* key, std::set<std::string> (*local_ids)(), const Keep& keep,
                 void (*erase)(const std::string&)) {
  const auto service = service_ids(key);
  int deleted = 0;
  for (const auto& id : stale(local_ids(), service)) {
    database::Transaction tx;
    if (keep(id)) {
      tx.commit();
      continue;
    }
    erase(id);
    tx.commit();
    ++deleted;
  }
  return deleted;
}

bool keep_none(const std::string&) { return false; }

// Applies each pulled record of one kind; a record that cannot be applied becomes an ApiError
// naming its kind, id and the reason (the caller's transaction then writes nothing).
void apply_records(const Json& records, const char* kind, void (*apply)(const Json&)) {
  for (const Json& record : records) {
    try {
      apply(record);
    } catch (const repositories::InvalidRecordError& e) {
      throw client::ApiError(0, e.what());
    } catch (const database::DatabaseError& e) {
      throw client::ApiError(0, std::string("Cannot store ") + kind + " " +
                                    record["id"].get<std::string>() + " from the server: " +
                                    e.what());
    }
  }
}

void store_shop_profile(const Json& reply) {
  const auto profile = reply.find("shopProfile");
  if (profile == reply.end() || !profile->is_object()) return;
  for (const auto& [member, key] : kShopProfileKeys) {
    const auto value = profile->find(member);
    if (value == profile->end()) continue;
    if (value->is_string() && !value->get_ref<const std::string&>().empty()) {
      database::set_config(key, value->get<std::string>());
    } else if (value->is_null() || value->is_string()) {
      // Blank: no row at all, so readers get their fall-back (a NULL row would hide it).
      database::delete_config(key);
    }
  }
}

}  // namespace

// ---- Wire records ---------------------------------------------------------------------------

Json SyncCustomerRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["customerCode"] = optional_text(customer_code);
  j["name"] = optional_text(name);
  j["mobile"] = optional_text(mobile);
  j["email"] = optional_text(email);
  j["company"] = optional_text(company);
  j["address"] = optional_text(address);
  return j;
}

Json SyncInvoiceRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["customerId"] = optional_text(customer_id);
  j["invoiceNo"] = optional_text(invoice_no);
  j["date"] = optional_text(date);
  j["awb"] = optional_text(awb);
  j["service"] = optional_text(service);
  j["qtyWeight"] = optional_text(qty_weight);
  j["amount"] = amount;
  j["paidAmount"] = paid_amount;
  j["dueAmount"] = due_amount;
  j["note"] = optional_text(note);
  return j;
}

Json SyncPaymentRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["customerId"] = optional_text(customer_id);
  j["invoiceId"] = optional_text(invoice_id);
  j["date"] = optional_text(date);
  j["amount"] = amount;
  j["method"] = optional_text(method);
  j["note"] = optional_text(note);
  return j;
}

Json SyncExpenseRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["date"] = optional_text(date);
  j["category"] = optional_text(category);
  j["amount"] = amount;
  j["note"] = optional_text(note);
  return j;
}

SyncCustomerRecord _serialize_customer(const database::Row& row) {
  return SyncCustomerRecord{row["id"].text().value_or(std::string()),
                            row.text("customer_code"),
                            row.text("name"),
                            row.text("mobile"),
                            row.text("email"),
                            row.text("company"),
                            row.text("address")};
}

SyncInvoiceRecord _serialize_invoice(const database::Row& row) {
  return SyncInvoiceRecord{row["id"].text().value_or(std::string()),
                           row.text("customer_id"),
                           row.text("invoice_no"),
                           row.text("date"),
                           row.text("awb"),
                           row.text("service"),
                           row.text("qty_weight"),
                           row["amount"].as_real(),
                           row["paid_amount"].as_real(),
                           row["due_amount"].as_real(),
                           row.text("note")};
}

SyncPaymentRecord _serialize_payment(const database::Row& row) {
  return SyncPaymentRecord{row["id"].text().value_or(std::string()),
                           row.text("customer_id"),
                           row.text("invoice_id"),
                           row.text("date"),
                           row["amount"].as_real(),
                           row.text("method"),
                           row.text("note")};
}

SyncExpenseRecord _serialize_expense(const database::Row& row) {
  return SyncExpenseRecord{row["id"].text().value_or(std::string()), row.text("date"),
                           row.text("category"), row["amount"].as_real(), row.text("note")};
}

// ---- Push -----------------------------------------------------------------------------------

void _merge_counts(Counts& into, const Json& counts) {
  if (!counts.is_object()) return;
  for (const auto& [key, value] : counts.items()) {
    if (value.is_number_integer()) {
      into[key] += value.get<std::int64_t>();
    } else if (value.is_number_float()) {
      const double number = value.get<double>();
      if (std::isfinite(number) && number == std::floor(number)) {
        into[key] += static_cast<std::int64_t>(number);
      }
    }
  }
}

namespace {

// One kind's pending rows that can be sent, with their wire records, in the same order.
struct PendingKind {
  std::vector<database::Row> rows;
  std::vector<Json> records;
};

// Serialises `rows`; a record JSON cannot hold stays out (and pending) and its description
// goes to `unsendable`.
template <typename Serialize>
PendingKind sendable(std::vector<database::Row> rows, const char* kind, const Serialize& serialize,
                     std::vector<std::string>& unsendable) {
  PendingKind out;
  for (auto& row : rows) {
    Json record = serialize(row).to_json();
    if (const auto member = unencodable_member(record)) {
      unsendable.push_back(std::string("Cannot send ") + kind + " " +
                           record["id"].get<std::string>() + " to the web service: \"" +
                           *member + "\" is not a finite number.");
      continue;
    }
    out.records.push_back(std::move(record));
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace

Counts push(const ProgressCallback& on_progress) {
  std::vector<std::string> unsendable;
  const PendingKind customers =
      sendable(customers_repo::list_dirty(), "customer", &_serialize_customer, unsendable);
  const PendingKind invoices =
      sendable(invoices_repo::list_dirty(), "invoice", &_serialize_invoice, unsendable);
  const PendingKind payments =
      sendable(payments_repo::list_unsynced(), "payment", &_serialize_payment, unsendable);
  const PendingKind expenses =
      sendable(expenses_repo::list_unsynced(), "expense", &_serialize_expense, unsendable);

  const int total = static_cast<int>(customers.rows.size() + invoices.rows.size() +
                                     payments.rows.size() + expenses.rows.size());
  int done = 0;
  Counts counts;
  const auto report = [&] {
    if (on_progress) on_progress(done, total);
  };
  report();

  // One kind: its rows in batches, each posted, checked, merged, marked and reported.
  const auto push_kind = [&](const PendingKind& kind, const char* key, const std::string& noun,
                             const auto& mark) {
    const auto batches = _chunk(kind.rows, PUSH_BATCH_SIZE);
    const auto wire = _chunk(kind.records, PUSH_BATCH_SIZE);
    for (std::size_t i = 0; i < batches.size(); ++i) {
      const auto& batch = batches[i];
      Json records = Json::array();
      for (const Json& record : wire[i]) records.push_back(record);
      send_batch(key, std::move(records), noun, counts);
      mark(batch);
      done += static_cast<int>(batch.size());
      report();
    }
  };
  // Customers and bills are marked only while they still carry the pushed updated_at, so a
  // change made during the push stays pending; payments and expenses are never edited.
  using MarkPushed = void (*)(const std::vector<repositories::PushedRow>&);
  using MarkIds = void (*)(const std::vector<std::string>&);
  const auto mark_changeable = [](MarkPushed mark_synced) {
    return [mark_synced](const std::vector<database::Row>& batch) {
      std::vector<repositories::PushedRow> sent;
      for (const auto& row : batch) sent.push_back(repositories::pushed_row(row));
      mark_synced(sent);
    };
  };
  const auto mark_by_id = [](MarkIds mark_synced) {
    return [mark_synced](const std::vector<database::Row>& batch) {
      std::vector<std::string> sent;
      for (const auto& row : batch) sent.push_back(row["id"].text().value_or(std::string()));
      mark_synced(sent);
    };
  };

  push_kind(customers, CUSTOMERS_KEY, "customers", mark_changeable(&customers_repo::mark_synced));
  push_kind(invoices, INVOICES_KEY, "invoices", mark_changeable(&invoices_repo::mark_synced));
  push_kind(payments, PAYMENTS_KEY, "payments", mark_by_id(&payments_repo::mark_synced));
  push_kind(expenses, EXPENSES_KEY, "expenses", mark_by_id(&expenses_repo::mark_synced));
  if (!unsendable.empty()) {
    std::string message = unsendable.front();
    if (unsendable.size() > 1) {
      message += " " + std::to_string(unsendable.size() - 1) + " more cannot be sent either.";
    }
    throw UnsendableRecordError(message);
  }
  return counts;
}

// ---- Pull and sync run ----------------------------------------------------------------------

Counts pull() {
  const std::string since = database::get_config("last_pull_at", std::string(EPOCH_CURSOR))
                                .value_or(std::string(EPOCH_CURSOR));
  const Json reply = client::get(PULL_PATH, client::Params{{"since", since}});
  if (!reply.is_object()) throw unexpected_reply("the reply is not a JSON object");
  // Checked before anything is applied: a captive portal's page or a half-formed reply must
  // neither change records nor move the cursor.
  const Json& customers = record_list(reply, CUSTOMERS_KEY);
  const Json& invoices = record_list(reply, INVOICES_KEY);
  const Json& expenses = record_list(reply, EXPENSES_KEY);
  const std::optional<std::string> server_time = server_time_of(reply);

  // One transaction for the whole reply: one disk flush, and a record that cannot be applied
  // leaves every record, the profile and the cursor as they were. It holds only the writer
  // connection: the window's reads go through a connection of their own meanwhile and see the
  // records as they were until the commit (app/db/database.h).
  database::Transaction tx;
  apply_records(customers, "customer", &customers_repo::upsert_from_server);
  apply_records(invoices, "invoice", &invoices_repo::upsert_from_server);
  apply_records(expenses, "expense", &expenses_repo::upsert_from_server);
  store_shop_profile(reply);

  database::set_config("last_pull_at", server_time.value_or(ids::now_iso()));
  tx.commit();

  return Counts{{CUSTOMERS_KEY, static_cast<std::int64_t>(customers.size())},
                {INVOICES_KEY, static_cast<std::int64_t>(invoices.size())},
                {EXPENSES_KEY, static_cast<std::int64_t>(expenses.size())}};
}

namespace {

SyncResult failed(const std::string& message) {
  return SyncResult{false, {}, {}, text::bounded_message(message)};
}

}  // namespace

SyncResult sync_now(const ProgressCallback& on_progress) {
  try {
    SyncResult result;
    std::optional<std::string> unsendable;
    try {
      result.pushed = push(on_progress);
    } catch (const UnsendableRecordError& e) {
      unsendable = e.message;  // everything else was sent; pulling still helps
    }
    result.pulled = pull();
    database::set_config("last_sync_at", ids::now_iso());
    if (unsendable) return failed(*unsendable);
    result.ok = true;
    return result;
  } catch (const client::ApiTransferError& e) {
    return failed(e.what());  // reached, but no usable reply
  } catch (const client::ApiProxyError& e) {
    return failed(e.what());  // the proxy, not the line or the service, failed
  } catch (const client::ApiTokenError& e) {
    return failed(e.what());  // a wrong setting: nothing was sent
  } catch (const client::ApiOfflineError&) {
    return failed(OFFLINE_MESSAGE);
  } catch (const client::ApiError& e) {
    return failed(e.message);  // may quote the reply (an id, an error text)
  }
}

// ---- Reconciliation -------------------------------------------------------------------------

int reconcile_customers() {
  return delete_stale(
      CUSTOMERS_KEY, &customers_repo::list_all_not_dirty_ids,
      [](const std::string& id) {
        if (gone_or_dirty(customers_repo::get_by_id(id))) return true;
        if (!holds_unpushed_work(id)) return false;
        customers_repo::mark_for_push(id);  // its bills and payments need it on the service
        return true;
      },
      &customers_repo::delete_customer);
}

int reconcile_invoices() {
  return delete_stale(
      INVOICES_KEY, &invoices_repo::list_all_not_dirty_ids,
      [](const std::string& id) {
        if (gone_or_dirty(invoices_repo::get_by_id(id))) return true;  // e.g. paid meanwhile
        // Money recorded here outweighs the web's deletion: the bill goes back with it.
        if (!has_unpushed_payment(id)) return false;
        invoices_repo::mark_for_push(id);
        return true;
      },
      &invoices_repo::delete_invoice);
}

int reconcile_expenses() {
  return delete_stale(EXPENSES_KEY, &expenses_repo::list_all_synced_ids, keep_none,
                      &expenses_repo::delete_expense);
}

int reconcile_payments() {
  return delete_stale(PAYMENTS_KEY, &payments_repo::list_all_synced_ids, keep_none,
                      &payments_repo::delete_payment);
}

}  // namespace app::sync
