#pragma once
// Shared set-up of the sync tests: a fresh database, a loopback fake web service that the
// settings point at, record makers through the real stores, and the sqlite3 command line as an
// independent reader of the database file.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/api/sync.h"
#include "app/config.h"
#include "app/db/database.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "support/fake_web_service.h"
#include "support/temp_dir.h"

namespace sync_test {

using Json = nlohmann::ordered_json;

// Replies of the fake (its "raw" fault, with the normal answer as their body) that are neither a
// success nor an error, and the status each failure must name: 3xx without a usable Location
// (none, empty, blank, folded, only in a trailer), 600 and above, a 1xx with nothing after it, a
// 205 (which carries no content) and a 206 (partial content, never asked for).
inline std::vector<std::pair<Json, std::string>> non_success_replies(const std::string& path) {
  const auto raw = [&path](Json fault) {
    fault["action"] = "raw";
    fault["path"] = path;
    return fault;
  };
  const std::string to = path + "?since=1970-01-01";
  return {
      {raw({{"status", 302}}), "302"},
      {raw({{"status", 300}}), "300"},
      {raw({{"status", 301}, {"headers", {"Location:"}}}), "301"},
      {raw({{"status", 303}, {"headers", {"Location:     "}}}), "303"},
      {raw({{"status", 307}, {"headers", {"Location:", "  " + to}}}), "307"},
      {raw({{"status", 308}, {"chunked", true}, {"trailers", {"Location: " + to}}}), "308"},
      {raw({{"status", 600}}), "600"},
      {raw({{"status", 150}, {"informational", true}}), "150"},
      {raw({{"status", 205}}), "205"},
      {raw({{"status", 206}, {"headers", {"Content-Range: bytes 0-99/*"}}}), "206"},
  };
}

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override { app::database::set_config("api_base_url", fake.base_url()); }

  // One value (or rows, "|"-separated lines) as the sqlite3 command line prints it.
  std::string sql(const std::string& query) {
    std::string out = testing_support::run_command(
        "sqlite3 " + testing_support::shell_quote(app::config::get_db_path().string()) + " " +
        testing_support::shell_quote(query));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string customer(const std::string& code, const std::string& name = "Rahim Traders") {
    return app::customers_repo::create_customer({code, name, "01711000000", std::nullopt,
                                                 "Rahim & Sons", "Chattogram"});
  }

  // A bill of one item; a paid_now above 0 adds an advance payment.
  std::string bill(const std::string& customer_id, const std::string& number, double amount,
                   double paid_now = 0.0) {
    app::invoices_repo::NewInvoice invoice;
    invoice.customer_id = customer_id;
    invoice.invoice_no = number;
    invoice.date = "2024-05-10";
    invoice.items = {{"Customs duty", amount}};
    invoice.awb = "AWB-1";
    invoice.paid_now = paid_now;
    return app::invoices_repo::create_invoice(invoice);
  }

  std::string expense(const std::string& date = "2024-05-11", double amount = 250.0) {
    return app::expenses_repo::create_expense(date, "Transport", amount, std::nullopt);
  }

  // The logged requests to one path, oldest first.
  std::vector<Json> requests_to(const std::string& path) {
    std::vector<Json> out;
    for (const auto& request : fake.requests()) {
      if (request["path"] == path) out.push_back(request);
    }
    return out;
  }

  testing_support::TempDataDir data;
  testing_support::FakeWebService fake;
};

}  // namespace sync_test
