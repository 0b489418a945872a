#pragma once
// Shared set-up of the store tests: a fresh data folder (and database) per test, and a few
// helpers that read the tables directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/db/database.h"
#include "support/temp_dir.h"

namespace stores_test {

class StoreTest : public ::testing::Test {
 protected:
  static app::database::Connection& db() { return app::database::get_connection(); }

  static std::int64_t count(const std::string& table, const std::string& where = "1") {
    return (*db().query_one("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where))["n"].as_int();
  }

  testing_support::TempDataDir data_dir_;
};

}  // namespace stores_test
