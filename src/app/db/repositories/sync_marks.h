#pragma once
// What the sync engine hands back to mark pushed customers and bills as agreed.

#include <optional>
#include <string>

#include "app/db/database.h"

namespace app::repositories {

// One row as it was pushed: its id and the `updated_at` it had when it was listed. Marking
// clears the pending flag only while the row still carries that `updated_at`, so a local
// change made after the listing stays pending for the next push.
struct PushedRow {
  std::string id;
  std::optional<std::string> updated_at;
};

// The PushedRow of a row returned by a store's list_dirty.
inline PushedRow pushed_row(const database::Row& row) {
  return PushedRow{row["id"].text().value_or(std::string()), row["updated_at"].text()};
}

}  // namespace app::repositories
