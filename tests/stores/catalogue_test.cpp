/*
 * Checks the expense categories and the services, two lists whose entries are hidden by an
 * is_active flag instead of being deleted. Listing categories has a side effect the tests depend
 * on: on an empty table it first writes the defaults, so the order of adding and listing matters.
 * Both suites are aliases of one fixture and differ in name only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/db/repositories/expense_categories.h"
#include "app/db/repositories/services.h"
#include "store_fixture.h"

namespace {

namespace categories = app::expense_categories_repo;
namespace services = app::services_repo;
using stores_test::StoreTest;

using CategoryStore = StoreTest;

TEST_F(CategoryStore, SeedsTheTenDefaultsOnce) {
  const std::vector<std::string> expected = {
      "Advertising/Marketing", "Customs/Duty", "Fuel/Transport", "Office Expenses", "Office Rent",
      "Other", "Repairs/Maintenance", "Salaries", "Utility Bills (Electricity/Water/Internet)",
      "Warehouse Rent"};
  // This first listing writes the ten rows. They come back sorted by name, although they were
  // inserted in another order.
  EXPECT_EQ(categories::list_active(), expected);
  EXPECT_EQ(count("expense_categories"), 10);
  // The rows of one seeding share a single timestamp.
  EXPECT_EQ(count("(SELECT DISTINCT created_at FROM expense_categories)"), 1);
  // Seeding follows the list order (rowid order of insertion).
  const auto first = db().query_one("SELECT name FROM expense_categories ORDER BY rowid LIMIT 1");
  EXPECT_EQ(first->text("name"), "Office Rent");
  EXPECT_EQ(categories::list_active(), expected);
  EXPECT_EQ(count("expense_categories"), 10);
}

TEST_F(CategoryStore, NoSeedingOnceAnyRowExists) {
  // Added before any listing, so the table is no longer empty and no defaults appear. Names are
  // trimmed, and blank ones are dropped without an error.
  categories::add_category("  Tea  ");
  categories::add_category("");
  categories::add_category(" \t ");
  EXPECT_EQ(categories::list_active(), std::vector<std::string>{"Tea"});

  // Hidden rows still count as rows: an empty active list must not bring the defaults back.
  db().execute("UPDATE expense_categories SET is_active = 0");
  EXPECT_TRUE(categories::list_active().empty());

  const auto before = db().query_one("SELECT id, created_at FROM expense_categories");
  // Adding a hidden name shows its old row again, with id and created_at unchanged; adding it once
  // more makes no second row.
  categories::add_category("Tea");
  categories::add_category("Tea");
  EXPECT_EQ(categories::list_active(), std::vector<std::string>{"Tea"});
  const auto after = db().query_one("SELECT id, created_at FROM expense_categories");
  EXPECT_EQ(after->text("id"), before->text("id"));
  EXPECT_EQ(after->text("created_at"), before->text("created_at"));
}

using ServiceStore = StoreTest;

TEST_F(ServiceStore, CreateSearchAndHide) {
  EXPECT_TRUE(services::list_active().empty());
  const std::string sea = services::create_service("Sea Freight", 250.5);
  const std::string air = services::create_service("Air Freight Clearing");

  const auto row = db().query_one("SELECT * FROM services WHERE id = ?", {air});
  EXPECT_EQ(row->text("category"), "");
  // A price left out is stored as NULL, which keeps it apart from a price of 0.
  EXPECT_TRUE((*row)["default_price"].is_null());
  EXPECT_EQ(row->integer("is_active"), 1);
  EXPECT_EQ(db().query_one("SELECT default_price FROM services WHERE id = ?", {sea})->real("default_price"), 250.5);

  auto names = [](const std::string& search) {
    std::vector<std::string> out;
    for (const auto& r : services::list_active(search)) out.push_back(*r.text("name"));
    return out;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"Air Freight Clearing", "Sea Freight"}));
  EXPECT_EQ(names("freight"), (std::vector<std::string>{"Air Freight Clearing", "Sea Freight"}));
  EXPECT_EQ(names("AIR"), std::vector<std::string>{"Air Freight Clearing"});

  services::deactivate_service(air);
  // Hiding twice, or hiding an unknown id, is no error. The rows stay in the table, as the final
  // count of 2 shows.
  services::deactivate_service(air);
  services::deactivate_service("no such id");
  EXPECT_EQ(names(""), std::vector<std::string>{"Sea Freight"});
  EXPECT_TRUE(names("Air").empty());
  EXPECT_EQ(count("services"), 2);
}

}  // namespace
