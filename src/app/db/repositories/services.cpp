/*
 * Lists, adds and hides rows of the services table. The listing reads through a ReadSnapshot,
 * while each write runs one statement in a Transaction of its own and commits it. Hiding only
 * clears is_active, which the listing filters on.
 */
#include "app/db/repositories/services.h"

#include "app/db/repositories/store_helpers.h"
#include "app/utils/ids.h"

namespace app::services_repo {

std::vector<Row> list_active(const std::string& search) {
  database::ReadSnapshot snapshot;
  if (search.empty()) {
    return snapshot.db().query("SELECT * FROM services WHERE is_active = 1 ORDER BY name");
  }
  return snapshot.db().query(
      "SELECT * FROM services WHERE is_active = 1 AND name LIKE ? ORDER BY name",
      {"%" + search + "%"});
}

std::string create_service(const std::string& name, const std::optional<double>& typed_price) {
  std::optional<double> default_price;
  // A refused price throws here, before an id is made or the transaction opens; a price left out
  // skips the check.
  if (typed_price) default_price = repositories::detail::storable_paisa(*typed_price);
  const std::string id = ids::new_id();
  database::Transaction tx;
  tx.db().execute(
      "INSERT INTO services (id, category, name, default_price, is_active, created_at) "
      "VALUES (?, '', ?, ?, 1, ?)",
      {id, repositories::detail::safe_text(name), default_price, ids::now_iso()});
  tx.commit();
  return id;
}

void deactivate_service(const std::string& service_id) {
  database::Transaction tx;
  tx.db().execute("UPDATE services SET is_active = 0 WHERE id = ?", {service_id});
  tx.commit();
}

}  // namespace app::services_repo
