#pragma once
// Small helpers shared by the record stores (internal to src/app/db/repositories).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/database.h"
#include "app/db/repositories/sync_marks.h"
#include "app/utils/text.h"

namespace app::repositories::detail {

// "?,?,?" with n placeholders (no blanks).
std::string placeholders(std::size_t n);

// "YYYY-MM" prefix of a month: year zero-padded to at least 4 digits, month to at least 2;
// a negative year keeps its sign before the zeros (-5, 3 -> "-0005-03").
std::string month_prefix(int year, int month);

// The first free number from count + 1 upwards, as prefix + the number zero-padded to at
// least 3 digits: ("CUS-", 41) -> "CUS-042", or "CUS-043" when "CUS-042" is taken.
// `taken` tells whether a candidate is in use.
std::string numbered_suggestion(std::string_view prefix, std::int64_t count,
                                const std::function<bool(const std::string&)>& taken);

// The "id" column of every row, as a set.
std::set<std::string> id_set(const std::vector<database::Row>& rows);

// now_iso(), but never equal to `previous`: a row's `updated_at` always changes with a local
// write, which is what marking pushed rows relies on.
std::string fresh_timestamp(const std::optional<std::string>& previous);

// Clears `flag_column` (sets it to 0) on the rows of `table` that still carry the pushed
// `updated_at`, in one transaction (one statement for up to 100 rows). Nothing for an empty
// list.
void mark_pushed_rows(std::string_view table, const std::vector<PushedRow>& rows);

// Sets dirty = 1 on the row of `table` with that id (committed), so the next push sends it
// again; updated_at stays. An unknown id changes nothing.
void mark_pending(std::string_view table, const std::string& id);

// Sets `synced` = 1 on the rows of `table` with those ids, in one transaction (one statement
// for up to 100 ids).
// Nothing for an empty list.
void mark_synced_ids(std::string_view table, const std::vector<std::string>& ids);

// Throws BusinessRuleError(AMOUNT_NOT_FINITE) unless `amount` is a finite number.
void require_finite(double amount);

// An amount a store writes: finite (else AMOUNT_NOT_FINITE) and within money::MAX_AMOUNT
// either side of zero (else BusinessRuleError(amount_too_large_message())).
void require_storable(double amount);

// An amount a store takes from the program's own forms: to whole paisa (money::whole_paisa),
// then checked as require_storable. Returns the rounded amount.
double storable_paisa(double amount);

// Text a store takes from the program's own forms, made safe to store whatever way it came
// (text::safe_field_text): valid UTF-8 without control characters. Pulled records never pass
// here: they are kept as sent.
std::string safe_text(const std::string& text, text::FieldLines lines = text::FieldLines::One);
std::optional<std::string> safe_text(const std::optional<std::string>& text,
                                     text::FieldLines lines = text::FieldLines::One);
// A TEXT value made safe as above; other values unchanged.
database::Value safe_value(const database::Value& value);

// Checked reading of one record pulled from the web service. Every accessor throws
// InvalidRecordError naming the member when it is missing or of the wrong JSON type.
class PulledRecord {
 public:
  // `kind` names the record in messages ("customer", "invoice", "expense"), followed by its
  // text "id" when it has one; throws when the value is not a JSON object.
  PulledRecord(const nlohmann::ordered_json& record, std::string kind);

  // A member that must be present and a string.
  std::string text(const char* key) const;
  // A member that may be absent or null (-> NULL) and otherwise must be a string.
  database::Value optional_text(const char* key) const;
  // A member that must be present and a finite number.
  double number(const char* key) const;

 private:
  [[noreturn]] void fail(const char* key, const char* what) const;

  const nlohmann::ordered_json& record_;
  std::string kind_;
};

}  // namespace app::repositories::detail
