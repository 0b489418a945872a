/*
 * Stores the expense category names and fills an empty table with the defaults the first time the
 * active ones are listed. Names are unique, which both inserts rely on for their ON CONFLICT(name)
 * clause.
 */
#include "app/db/repositories/expense_categories.h"

#include "app/db/database.h"
#include "app/utils/ids.h"
#include "app/utils/text.h"

namespace app::expense_categories_repo {

void ensure_seeded() {
  database::Transaction tx;
  const auto count = tx.db().query_one("SELECT COUNT(*) AS n FROM expense_categories");
  if ((*count)["n"].as_int() > 0) {
    tx.commit();
    return;
  }
  const std::string created_at = ids::now_iso();
  for (const char* name : DEFAULT_CATEGORIES) {
    tx.db().execute(
        "INSERT INTO expense_categories (id, name, is_active, created_at) VALUES (?, ?, 1, ?) "
        "ON CONFLICT(name) DO NOTHING",
        {ids::new_id(), name, created_at});
  }
  tx.commit();
}

std::vector<std::string> list_active() {
  database::ReadSnapshot snapshot;
  // Runs before the query so that a first call already returns the defaults; its write transaction
  // opens while this snapshot is held.
  ensure_seeded();
  std::vector<std::string> names;
  for (const auto& row :
       snapshot.db().query("SELECT name FROM expense_categories WHERE is_active = 1 ORDER BY name")) {
    names.push_back(row["name"].text().value_or(std::string()));
  }
  return names;
}

void add_category(const std::string& name) {
  const std::string trimmed = text::strip(text::safe_field_text(name));
  // Tested after cleaning, since a name of only control characters or spaces can become empty
  // there.
  if (trimmed.empty()) return;
  database::Transaction tx;
  // For a known name only is_active changes: the row keeps its id and created_at, and the new ones
  // are dropped.
  tx.db().execute(
      "INSERT INTO expense_categories (id, name, is_active, created_at) VALUES (?, ?, 1, ?) "
      "ON CONFLICT(name) DO UPDATE SET is_active = 1",
      {ids::new_id(), trimmed, ids::now_iso()});
  tx.commit();
}

}  // namespace app::expense_categories_repo
