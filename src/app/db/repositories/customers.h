#pragma once
// Customer store: every statement on the `customers` table, with the `dirty` bookkeeping of
// sync (1 = local change not yet pushed).
//
// Each operation holds the connection lock for its whole run and writes inside one
// transaction (app/db/database.h), so it either happens entirely or not at all, and the
// sync worker and the GUI thread never see each other's half-done work. Texts are stored as
// passed: callers trim and turn blanks into nullopt.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/database.h"
#include "app/db/repositories/sync_marks.h"

namespace app::customers_repo {

using database::Row;
using repositories::PushedRow;

struct NewCustomer {
  std::string customer_code;
  std::string name;
  std::optional<std::string> mobile;
  std::optional<std::string> email;
  std::optional<std::string> company;
  std::optional<std::string> address;
};

// Column name -> new value, applied in the given order.
using FieldUpdates = std::vector<std::pair<std::string, database::Value>>;

// All customers ordered by name; a non-empty search (not trimmed) keeps those whose name,
// code or mobile matches LIKE '%search%' (SQLite's LIKE: ASCII case ignored, % and _ are
// wildcards).
std::vector<Row> list_customers(const std::string& search = "");

// One customer of the list with the number of its bills and the sum of their stored due
// amounts (0 and 0 without bills).
struct ListedCustomer {
  std::string id;
  std::optional<std::string> customer_code;
  std::string name;
  std::optional<std::string> mobile;
  std::optional<std::string> company;
  std::int64_t invoice_count = 0;
  double due = 0.0;
};

// The customers list_customers gives for `search`, in its order, each with its bill count
// and due, read in one grouped query.
std::vector<ListedCustomer> list_customers_with_totals(const std::string& search = "");

std::optional<Row> get_by_id(const std::string& customer_id);

bool code_exists(const std::string& customer_code);

// "CUS-" + (number of customers + 1), at least three digits: "CUS-001", "CUS-042", "CUS-1000";
// when that code is taken (customers were removed), the first free number above it. Still
// only a suggestion: a code can be taken between asking and saving (ask code_exists).
std::string next_customer_code();

// Inserts the customer with dirty = 1 and returns its new id. Texts are made safe (valid UTF-8
// without control characters, text::safe_field_text), here and in update_customer.
std::string create_customer(const NewCustomer& customer);

// Sets the named columns (customer_code, name, mobile, email, company, address; any other
// name throws std::invalid_argument before anything is written), a fresh updated_at and
// dirty = 1. No fields: nothing happens.
void update_customer(const std::string& customer_id, const FieldUpdates& fields);

// Deletes every bill of the customer (with items and payments) and then the customer, in
// one transaction. An unknown id deletes nothing.
void delete_customer(const std::string& customer_id);

// Rows with dirty = 1, in no particular order.
std::vector<Row> list_dirty();

// Clears dirty on the listed rows that still carry the pushed updated_at; rows changed since
// they were listed stay pending. Nothing for an empty list.
void mark_synced(const std::vector<PushedRow>& pushed);

// Ids of all rows with dirty = 0 (agreed with the web service).
std::set<std::string> list_all_not_dirty_ids();

// Marks the row to be pushed again (dirty = 1): Refresh keeps it for unpushed work that the
// web service cannot take without it.
void mark_for_push(const std::string& customer_id);

// Applies one pulled customer record ("id", "customerCode", "name", "updatedAt" required
// strings; "mobile", "email", "company", "address" optional strings, absent = NULL) with
// dirty = 0, unless the local row has unpushed changes, which win. The flag test and the
// write are one locked operation. A malformed record throws InvalidRecordError before
// anything is written.
void upsert_from_server(const nlohmann::ordered_json& row);

}  // namespace app::customers_repo
