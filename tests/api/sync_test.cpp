// Push, pull and the sync run against the loopback fake service. The fake's request log and the
// sqlite3 command line are the oracles.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "app/api/client.h"
#include "app/db/repositories/errors.h"
#include "sync_fixture.h"

namespace sync_test {
namespace {

using app::client::ApiError;
using app::sync::Counts;

using Reports = std::vector<std::pair<int, int>>;

app::sync::ProgressCallback recorder(Reports& reports) {
  return [&reports](int done, int total) { reports.emplace_back(done, total); };
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

const std::vector<std::string> kWireKeys = {"tarnlowCustomers", "tarnlowInvoices",
                                            "tarnlowPayments", "tarnlowExpenses"};

// ---- Push -----------------------------------------------------------------------------------

TEST_F(SyncTest, NothingPendingSendsNothingAndReportsZeroOfZero) {
  Reports reports;
  EXPECT_TRUE(app::sync::push(recorder(reports)).empty());
  EXPECT_EQ(reports, (Reports{{0, 0}}));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SyncTest, FortyOneCustomersGoAsFortyAndOne) {
  for (int i = 1; i <= 41; ++i) customer("CUS-" + std::to_string(i));
  Reports reports;
  const Counts counts = app::sync::push(recorder(reports));

  EXPECT_EQ(reports, (Reports{{0, 41}, {40, 41}, {41, 41}}));
  const auto pushes = requests_to("/api/sync/push");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(Json::parse(pushes[0]["body"].get<std::string>())["tarnlowCustomers"].size(), 40u);
  EXPECT_EQ(Json::parse(pushes[1]["body"].get<std::string>())["tarnlowCustomers"].size(), 1u);
  // Every acknowledged key is summed, not only the batch's own.
  EXPECT_EQ(counts, (Counts{{"tarnlowCustomers", 41},
                            {"tarnlowExpenses", 0},
                            {"tarnlowInvoices", 0},
                            {"tarnlowPayments", 0}}));
  EXPECT_EQ(sql("SELECT count(*) FROM customers WHERE dirty = 0"), "41");
  EXPECT_EQ(fake.records()["tarnlowCustomers"].size(), 41u);
}

TEST_F(SyncTest, KindsGoInOrderAsWireRecordsUnderFourKeys) {
  const std::string expense_id = expense("2024-05-11", 120.5);
  const std::string customer_id = app::customers_repo::create_customer(
      {"CUS-001", "করিম এন্টারপ্রাইজ", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const std::string bill_id = bill(customer_id, "INV-001", 1500.0, 500.0);
  const std::string payment_id = sql("SELECT id FROM payments");

  Reports reports;
  app::sync::push(recorder(reports));
  EXPECT_EQ(reports, (Reports{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));

  const auto pushes = requests_to("/api/sync/push");
  ASSERT_EQ(pushes.size(), 4u);
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    const Json body = Json::parse(pushes[i]["body"].get<std::string>());
    EXPECT_EQ(keys_of(body), kWireKeys);
    for (std::size_t k = 0; k < kWireKeys.size(); ++k) {
      EXPECT_EQ(body[kWireKeys[k]].size(), k == i ? 1u : 0u) << "request " << i;
    }
  }
  const auto record = [&](std::size_t i) {
    return Json::parse(pushes[i]["body"].get<std::string>())[kWireKeys[i]][0];
  };
  EXPECT_EQ(record(0).dump(), Json::parse(R"({"id": ")" + customer_id +
                                          R"(", "customerCode": "CUS-001", "name": "করিম এন্টারপ্রাইজ",
      "mobile": null, "email": null, "company": null, "address": null})")
                                  .dump());
  EXPECT_EQ(record(1).dump(),
            Json::parse(R"({"id": ")" + bill_id + R"(", "customerId": ")" + customer_id +
                        R"(", "invoiceNo": "INV-001", "date": "2024-05-10", "awb": "AWB-1",
      "service": "Customs duty", "qtyWeight": null, "amount": 1500.0, "paidAmount": 500.0,
      "dueAmount": 1000.0, "note": null})")
                .dump());
  EXPECT_EQ(keys_of(record(2)),
            (std::vector<std::string>{"id", "customerId", "invoiceId", "date", "amount", "method",
                                      "note"}));
  EXPECT_EQ(record(2)["id"], payment_id);
  EXPECT_EQ(record(2)["method"], "cash");
  EXPECT_EQ(record(3).dump(), Json::parse(R"({"id": ")" + expense_id + R"(", "date": "2024-05-11",
      "category": "Transport", "amount": 120.5, "note": null})")
                                  .dump());
  // Amounts travel as stored reals, non-ASCII as \u escapes.
  EXPECT_NE(pushes[1]["body"].get<std::string>().find("\"amount\": 1500.0,"), std::string::npos);
  EXPECT_NE(pushes[0]["body"].get<std::string>().find("\\u0995"), std::string::npos);
}

TEST_F(SyncTest, WrongAcknowledgementFailsTheBatchAndMarksNothing) {
  struct Case {
    std::string name;
    Json fault;
    std::string message = "Sync verification failed: server acknowledged a different number of customers than sent";
  };
  const std::vector<Case> cases = {
      {"one too few", {{"action", "counts"}, {"counts", {{"tarnlowCustomers", 1}}}}},
      {"one too many", {{"action", "counts"}, {"counts", {{"tarnlowCustomers", 3}}}}},
      {"as text", {{"action", "counts"}, {"counts", {{"tarnlowCustomers", "2"}}}}},
      {"other kind only", {{"action", "counts"}, {"counts", {{"tarnlowInvoices", 2}}}}},
      {"no counts", {{"action", "reply"}, {"body", "{\"ok\": true}"}}},
      {"empty body", {{"action", "reply"}, {"body", ""}}, "Unexpected reply from the web service: the reply is empty."},
      {"portal page", {{"action", "reply"}, {"body", "<html>Login</html>"}, {"contentType", "text/html"}},
       "Unexpected reply from the web service: the reply is not JSON."},
      {"counts not an object", {{"action", "reply"}, {"body", "{\"counts\": [2]}"}}},
  };
  customer("CUS-001");
  customer("CUS-002");
  for (const auto& c : cases) {
    fake.fault(c.fault);
    Reports reports;
    try {
      app::sync::push(recorder(reports));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status_code, 0) << c.name;
      EXPECT_EQ(e.message, c.message) << c.name;
    }
    EXPECT_EQ(reports, (Reports{{0, 2}})) << c.name;
    EXPECT_EQ(sql("SELECT count(*) FROM customers WHERE dirty = 1"), "2") << c.name;
  }

  // The kind's own message, and a matching count with extra keys passes.
  app::sync::push();
  expense();
  fake.fault({{"action", "counts"}, {"counts", {{"tarnlowExpenses", 0}}}});
  EXPECT_THROW(
      {
        try {
          app::sync::push();
        } catch (const ApiError& e) {
          EXPECT_EQ(e.message,
                    "Sync verification failed: server acknowledged a different number of "
                    "expenses than sent");
          throw;
        }
      },
      ApiError);
  fake.fault({{"action", "counts"}, {"counts", {{"tarnlowExpenses", 1}, {"extra", 5}, {"x", "y"}}}});
  EXPECT_EQ(app::sync::push(), (Counts{{"extra", 5}, {"tarnlowExpenses", 1}}));
}

TEST_F(SyncTest, FailureInSecondBatchLeavesTheFirstBatchClean) {
  for (int i = 1; i <= 45; ++i) customer("CUS-" + std::to_string(i));
  expense();
  fake.fault({{"path", "/api/sync/push"}, {"skip", 1}, {"action", "status"}, {"status", 500},
              {"contentType", "text/html"}, {"body", "<html>Bad gateway</html>"}});
  Reports reports;
  try {
    app::sync::push(recorder(reports));
    ADD_FAILURE() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status_code, 500);
    EXPECT_EQ(e.message, "HTTP 500");
  }
  EXPECT_EQ(reports, (Reports{{0, 46}, {40, 46}}));
  EXPECT_EQ(requests_to("/api/sync/push").size(), 2u);
  EXPECT_EQ(sql("SELECT dirty, count(*) FROM customers GROUP BY dirty"), "0|40\n1|5");
  EXPECT_EQ(sql("SELECT synced FROM expenses"), "0");

  // The next push sends only what is still pending.
  Reports again;
  app::sync::push(recorder(again));
  EXPECT_EQ(again, (Reports{{0, 6}, {5, 6}, {6, 6}}));
}

TEST_F(SyncTest, RowsChangedWhilePushRunsStayPending) {
  const std::string changed = customer("CUS-001", "Old Name");
  const std::string untouched = customer("CUS-002");
  const std::string bill_id = bill(changed, "INV-001", 1000.0);
  bool changed_once = false;
  app::sync::push([&](int done, int) {
    if (done != 0 || changed_once) return;
    changed_once = true;
    // The user edits a listed customer and pays against a listed bill before they are sent.
    app::customers_repo::update_customer(changed, {{"name", app::database::Value("New Name")}});
    app::invoices_repo::record_payment(bill_id, "2024-05-12", 400.0);
  });
  EXPECT_EQ(sql("SELECT name, dirty FROM customers ORDER BY customer_code"),
            "New Name|1\nRahim Traders|0");
  EXPECT_EQ(sql("SELECT paid_amount, dirty FROM invoices"), "400.0|1");
  EXPECT_EQ(sql("SELECT synced FROM payments"), "0");
  EXPECT_EQ(fake.records()["tarnlowCustomers"][0]["name"], "Old Name");

  app::sync::push();
  EXPECT_EQ(sql("SELECT count(*) FROM customers WHERE dirty = 1"), "0");
  EXPECT_EQ(sql("SELECT dirty FROM invoices"), "0");
  EXPECT_EQ(sql("SELECT synced FROM payments"), "1");
  (void)untouched;
}

// ---- Pull -----------------------------------------------------------------------------------

Json seed_records(const std::string& suffix = "1") {
  return Json{
      {"tarnlowCustomers",
       {{{"id", "c-" + suffix}, {"customerCode", "CUS-9" + suffix}, {"name", "Web Customer"},
         {"mobile", "01800000000"}, {"updatedAt", "2024-06-01T10:00:00+00:00"}}}},
      {"tarnlowInvoices",
       {{{"id", "i-" + suffix}, {"customerId", "c-" + suffix}, {"invoiceNo", "W-" + suffix},
         {"date", "2024-06-01T09:30:00.000Z"}, {"amount", 900.0}, {"paidAmount", 100.0},
         {"dueAmount", 800.0}, {"updatedAt", "2024-06-01T10:00:00+00:00"}}}},
      {"tarnlowExpenses",
       {{{"id", "e-" + suffix}, {"date", "2024-06-02"}, {"category", "Rent"}, {"amount", 50}}}},
      {"tarnlowPayments",
       {{{"id", "p-" + suffix}, {"customerId", "c-" + suffix}, {"invoiceId", "i-" + suffix},
         {"date", "2024-06-01"}, {"amount", 100.0}, {"method", "cash"}}}}};
}

TEST_F(SyncTest, FirstPullAsksSinceEpochAndTwoRunsChainTheCursor) {
  fake.control("seed", seed_records());
  const auto first = app::sync::sync_now();
  ASSERT_TRUE(first.ok) << first.error.value_or("");
  EXPECT_EQ(first.pushed, Counts{});
  EXPECT_EQ(first.pulled,
            (Counts{{"tarnlowCustomers", 1}, {"tarnlowExpenses", 1}, {"tarnlowInvoices", 1}}));
  EXPECT_EQ(sql("SELECT customer_code, mobile, dirty FROM customers"), "CUS-91|01800000000|0");
  EXPECT_EQ(sql("SELECT invoice_no, date, due_amount, dirty FROM invoices"),
            "W-1|2024-06-01|800.0|0");
  EXPECT_EQ(sql("SELECT category, amount, synced FROM expenses"), "Rent|50.0|1");
  EXPECT_EQ(sql("SELECT count(*) FROM payments"), "0");  // payments are never pulled
  const std::string cursor = sql("SELECT value FROM app_config WHERE key = 'last_pull_at'");
  EXPECT_NE(sql("SELECT value FROM app_config WHERE key = 'last_sync_at'"), "");

  const auto second = app::sync::sync_now();
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.pulled,
            (Counts{{"tarnlowCustomers", 0}, {"tarnlowExpenses", 0}, {"tarnlowInvoices", 0}}));

  const auto pulls = requests_to("/api/sync/pull");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[0]["query"], "since=1970-01-01T00%3A00%3A00%2B00%3A00");
  EXPECT_EQ(pulls[1]["params"]["since"][0], cursor);
  EXPECT_TRUE(requests_to("/api/sync/push").empty());
}

TEST_F(SyncTest, PulledRecordNeverOverwritesPendingLocalRow) {
  const std::string id = customer("CUS-001", "Local Edit");
  fake.control("seed", {{"tarnlowCustomers",
                         {{{"id", id}, {"customerCode", "CUS-001"}, {"name", "Web Version"},
                           {"updatedAt", "2024-06-01T10:00:00+00:00"}}}},
                        {"tarnlowInvoices", Json::array()},
                        {"tarnlowExpenses", Json::array()}});
  const Counts pulled = app::sync::pull();
  EXPECT_EQ(pulled.at("tarnlowCustomers"), 1);
  EXPECT_EQ(sql("SELECT name, mobile, dirty FROM customers"), "Local Edit|01711000000|1");
}

TEST_F(SyncTest, UnexpectedReplyAppliesNothingAndKeepsTheCursor) {
  app::database::set_config("last_pull_at", "2024-01-01T00:00:00+00:00");
  const std::vector<std::string> bodies = {
      "",
      "<html><body>Please log in to the hotspot</body></html>",
      "[]",
      "{\"serverTime\": \"2030-01-01T00:00:00+00:00\"}",
      R"({"tarnlowCustomers": [], "tarnlowInvoices": [], "serverTime": "2030-01-01T00:00:00+00:00"})",
      R"({"tarnlowCustomers": {}, "tarnlowInvoices": [], "tarnlowExpenses": []})",
      R"({"tarnlowCustomers": [{"id": "c-1", "customerCode": "C", "name": "N", "updatedAt": "x"}],
          "tarnlowInvoices": [{"customerId": "c-1"}], "tarnlowExpenses": []})",
      R"({"tarnlowCustomers": [], "tarnlowInvoices": [], "tarnlowExpenses": [{"id": 7}]})",
  };
  for (const auto& body : bodies) {
    fake.fault({{"action", "reply"}, {"body", body}});
    const auto result = app::sync::sync_now();
    EXPECT_FALSE(result.ok) << body;
    EXPECT_NE(result.error.value_or("").find("Unexpected reply from the web service"),
              std::string::npos)
        << body << " -> " << result.error.value_or("");
    EXPECT_TRUE(result.pulled.empty());
  }
  EXPECT_EQ(sql("SELECT value FROM app_config WHERE key = 'last_pull_at'"),
            "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(sql("SELECT count(*) FROM customers"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM app_config WHERE key = 'last_sync_at'"), "0");
}

TEST_F(SyncTest, ReplyWithoutServerTimeMovesCursorToNowAndStoresShopProfile) {
  fake.control("config", {{"omitServerTime", true},
                          {"shopProfile",
                           {{"shopName", "মেসার্স করিম ট্রেডার্স"},
                            {"shopPhone", "01711-000000"},
                            {"shopEmail", ""},
                            {"shopWebsite", nullptr}}}});
  app::database::set_config("shop_email", "old@example.test");
  app::database::set_config("shop_website", "old.example.test");
  app::database::set_config("shop_address", "Kept, not in the reply");
  const std::string before = sql("SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now')");
  app::sync::pull();
  const std::string cursor = sql("SELECT value FROM app_config WHERE key = 'last_pull_at'");
  EXPECT_GE(cursor.substr(0, 19), before);
  EXPECT_EQ(cursor.substr(cursor.size() - 6), "+00:00");
  EXPECT_EQ(sql("SELECT key || '=' || quote(value) FROM app_config WHERE key LIKE 'shop_%' "
                "ORDER BY key"),
            "shop_address='Kept, not in the reply'\n"
            "shop_name='মেসার্স করিম ট্রেডার্স'\nshop_phone='01711-000000'");

  // A blank name leaves no row, so the header falls back to the application's name.
  fake.control("config", {{"shopProfile", {{"shopName", ""}}}});
  app::sync::pull();
  EXPECT_EQ(app::database::get_config("shop_name", std::string("Halvory Tarnlow")),
            std::optional<std::string>("Halvory Tarnlow"));
}

TEST_F(SyncTest, ARecordThatCannotBeAppliedFailsTheRunByNameAndWritesNothing) {
  const struct {
    const char* more_customers;  // after a valid one
    const char* invoices;
    const char* expenses;
    const char* want;  // in the header's text
  } cases[] = {
      {R"(, {"id": "c-2", "name": "No code", "updatedAt": "2024-06-01"})", "[]", "[]",
       "Invalid customer record c-2 from the server: \"customerCode\" is missing"},
      {"", R"([{"id": "b-1", "customerId": "nobody", "invoiceNo": "INV-9", "date": "2024-06-01",
           "amount": 10, "paidAmount": 0, "dueAmount": 10, "updatedAt": "2024-06-01"}])",
       "[]", "Invalid invoice record b-1 from the server: its customer nobody does not exist"},
      {"", "[]", R"([{"id": "e-1", "date": "2024-06-01", "category": "Rent", "amount": "ten"}])",
       "Invalid expense record e-1 from the server: \"amount\" must be a number"},
  };
  app::database::set_config("last_pull_at", "2024-01-01T00:00:00+00:00");
  for (const auto& c : cases) {
    fake.fault({{"action", "reply"},
                {"body", std::string(R"({"tarnlowCustomers": [
                  {"id": "c-1", "customerCode": "C1", "name": "First", "updatedAt": "2024-06-01"})") +
                             c.more_customers + R"(], "tarnlowInvoices": )" + c.invoices + R"(, "tarnlowExpenses": )" +
                             c.expenses + R"(, "serverTime": "2030-01-01T00:00:00+00:00",
                  "shopProfile": {"shopName": "Never stored"}})"}});
    const auto result = app::sync::sync_now();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.value_or(""), c.want);
    // The whole reply or nothing: not even the valid customer before the bad record.
    EXPECT_EQ(sql("SELECT count(*) FROM customers"), "0") << c.want;
    EXPECT_EQ(sql("SELECT count(*) FROM app_config WHERE key = 'shop_name'"), "0");
    EXPECT_EQ(sql("SELECT value FROM app_config WHERE key = 'last_pull_at'"),
              "2024-01-01T00:00:00+00:00");
  }
}

// Amounts beyond what a form or store takes are the web service's to keep: a pull stores them as
// sent (refusing one would fail every later pull, since a reply applies whole or not at all), and
// the screens and prints report the figures they cannot show. The next run pushes none of them.
TEST_F(SyncTest, PulledAmountsBeyondTheBoundAreKeptAsSent) {
  fake.fault({{"action", "reply"},
              {"body", R"({"tarnlowCustomers": [
                  {"id": "c-1", "customerCode": "C1", "name": "করিম", "updatedAt": "2024-06-01"}],
                "tarnlowInvoices": [
                  {"id": "b-1", "customerId": "c-1", "invoiceNo": "W-1", "date": "2024-06-01",
                   "amount": 1e308, "paidAmount": 0, "dueAmount": 1e308, "updatedAt": "2024-06-01"},
                  {"id": "b-2", "customerId": "c-1", "invoiceNo": "W-2", "date": "2024-06-02",
                   "amount": 1e20, "paidAmount": 1e20, "dueAmount": 0, "updatedAt": "2024-06-02"}],
                "tarnlowExpenses": [
                  {"id": "e-1", "date": "2024-06-01", "category": "Rent", "amount": 1.7e308}],
                "serverTime": "2030-01-01T00:00:00+00:00"})"}});
  const auto result = app::sync::sync_now();
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(sql("SELECT amount, due_amount, dirty FROM invoices ORDER BY id"), "1.0e+308|1.0e+308|0\n1.0e+20|0.0|0");
  EXPECT_EQ(sql("SELECT amount, synced FROM expenses"), "1.7e+308|1");
  const auto again = app::sync::sync_now();
  ASSERT_TRUE(again.ok) << again.error.value_or("");
  EXPECT_TRUE(requests_to("/api/sync/push").empty());
}

TEST_F(SyncTest, AnAmountThatCannotBeSentIsNamedAndHoldsNothingElseBack) {
  const std::string cust = customer("CUS-001");
  bill(cust, "INV-001", 500.0, 100.0);
  const std::string good = expense("2024-05-11", 250.0);
  // Stored by an older version, before the stores refused such amounts.
  sql("INSERT INTO expenses (id, date, category, amount, synced) "
      "VALUES ('inf-1', '2024-05-12', 'Transport', 9e999, 0)");

  const auto result = app::sync::sync_now();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.value_or(""),
            "Cannot send expense inf-1 to the web service: \"amount\" is not a finite number.");
  // Everything else went, and the pull ran.
  EXPECT_EQ(sql("SELECT id FROM expenses WHERE synced = 0"), "inf-1");
  EXPECT_EQ(sql("SELECT count(*) FROM payments WHERE synced = 0"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM invoices WHERE dirty = 1"), "0");
  EXPECT_EQ(fake.records()["tarnlowExpenses"].size(), 1u);
  EXPECT_EQ(fake.records()["tarnlowExpenses"][0]["id"], good);
  EXPECT_FALSE(requests_to("/api/sync/pull").empty());
}

// ---- The sync run ---------------------------------------------------------------------------

TEST_F(SyncTest, FailuresBecomeResultsAndKeepWhatWasDone) {
  customer("CUS-001");
  app::database::set_config("last_pull_at", "2024-01-01T00:00:00+00:00");
  fake.fault({{"path", "/api/sync/pull"}, {"action", "drop"}});
  Reports reports;
  const auto dropped = app::sync::sync_now(recorder(reports));
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.error, std::optional<std::string>("The web service closed the connection without a reply."));
  EXPECT_TRUE(dropped.pushed.empty());
  EXPECT_TRUE(dropped.pulled.empty());
  EXPECT_EQ(reports, (Reports{{0, 1}, {1, 1}}));
  EXPECT_EQ(sql("SELECT dirty FROM customers"), "0");  // the push stays done
  EXPECT_EQ(sql("SELECT value FROM app_config WHERE key = 'last_pull_at'"),
            "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(sql("SELECT count(*) FROM app_config WHERE key = 'last_sync_at'"), "0");

  fake.control("config", {{"token", "right"}});
  app::database::set_config("api_token", "wrong");
  const auto refused = app::sync::sync_now();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, std::optional<std::string>("Invalid or missing token"));

  app::database::set_config("api_token", "right");
  const auto ok = app::sync::sync_now();
  EXPECT_TRUE(ok.ok) << ok.error.value_or("");
  EXPECT_FALSE(ok.error.has_value());
  EXPECT_EQ(ok.pulled.at("tarnlowCustomers"), 1);  // its own customer comes back once
  EXPECT_EQ(requests_to("/api/sync/pull").back()["params"]["since"][0],
            "2024-01-01T00:00:00+00:00");
}

// A service that dribbles its acknowledgement fails the run with the limit's own text within
// the limit, and what was pending stays pending.
TEST_F(SyncTest, ADribblingServiceFailsTheRunWithItsReasonAndKeepsPendingRows) {
  const std::string id = customer("CUS-001");
  app::client::ClientOptions options;
  options.low_speed_time = std::chrono::seconds(2);
  const app::client::ScopedClientOptions scoped(options);
  fake.fault({{"path", "/api/sync/push"}, {"action", "dribble"}, {"delay", 0.5}, {"seconds", 20}});
  const auto start = std::chrono::steady_clock::now();
  const auto result = app::sync::sync_now();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, std::optional<std::string>(
                              "The web service replied too slowly (under 100 bytes a second for 2 seconds)."));
  EXPECT_EQ(sql("SELECT dirty FROM customers WHERE id = '" + id + "'"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM app_config WHERE key = 'last_pull_at'"), "0");

  const auto again = app::sync::sync_now();  // the next run sends it
  EXPECT_TRUE(again.ok) << again.error.value_or("");
  EXPECT_EQ(sql("SELECT dirty FROM customers WHERE id = '" + id + "'"), "0");
}

// A pull redirected to another address (a second fake on another port, with records of its
// own) is refused before anything is asked there: the run fails naming that address, nothing
// is applied, and the cursor and the time of the last sync stay.
TEST_F(SyncTest, APullRedirectedAwayFromTheServiceFailsAndAppliesNothing) {
  customer("CUS-001");
  expense();
  app::database::set_config("api_token", "t");
  const auto first = app::sync::sync_now();
  ASSERT_TRUE(first.ok) << first.error.value_or("");
  const std::string settings =
      "SELECT value FROM app_config WHERE key IN ('last_pull_at', 'last_sync_at') ORDER BY key";
  const std::string before = sql(settings);

  testing_support::FakeWebService other;
  other.control("seed", seed_records("2"));
  fake.fault({{"path", "/api/sync/pull"}, {"action", "redirect"},
              {"location", other.base_url() + "/api/sync/pull?since=1970-01-01T00%3A00%3A00%2B00%3A00"}});
  const auto result = app::sync::sync_now();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, std::optional<std::string>(
                              "The web service redirected the request to another address, which was not followed: " +
                              other.base_url() + "/api/sync/pull."));
  EXPECT_TRUE(result.pulled.empty());
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM customers) || '/' || (SELECT count(*) FROM invoices) || '/' || "
                "(SELECT count(*) FROM expenses)"),
            "1/0/1");
  EXPECT_EQ(sql(settings), before);
  EXPECT_TRUE(other.requests().empty());
}

// ---- Hostile or broken replies ---------------------------------------------------------------

// Nesting far beyond any real reply, in an error reply, in a successful reply or inside one
// pulled record: the run fails with its reason (no crash), nothing of the reply is applied,
// the cursor stays, and the next run works.
TEST_F(SyncTest, DeeplyNestedRepliesFailTheRunAndTheNextRunWorks) {
  const std::string cursor = "2024-01-01T00:00:00+00:00";
  app::database::set_config("last_pull_at", cursor);
  fake.control("seed", {{"tarnlowCustomers", seed_records()["tarnlowCustomers"]}});
  for (const int depth : {1000, 50000, 2000000}) {
    for (const char* where : {"error", "reply", "record"}) {
      SCOPED_TRACE(std::string(where) + " " + std::to_string(depth));
      fake.fault({{"path", "/api/sync/pull"}, {"action", "nested"}, {"depth", depth}, {"where", where}});
      const auto result = app::sync::sync_now();
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, std::optional<std::string>(
                                  "Unexpected reply from the web service: JSON nested more than 256 levels deep."));
      EXPECT_EQ(sql("SELECT count(*) FROM customers"), "0");
      EXPECT_EQ(sql("SELECT value FROM app_config WHERE key = 'last_pull_at'"), cursor);
    }
  }
  const auto next = app::sync::sync_now();
  EXPECT_TRUE(next.ok) << next.error.value_or("");
  EXPECT_EQ(sql("SELECT customer_code FROM customers"), "CUS-91");
}

// The cursor is sent with every later pull: only a timestamp of bounded length is taken.
TEST_F(SyncTest, AServerTimeThatIsNoTimestampIsRefusedAndTheCursorKept) {
  const std::string cursor = "2024-01-01T00:00:00+00:00";
  fake.control("seed", {{"tarnlowCustomers", seed_records()["tarnlowCustomers"]}});
  const struct {
    std::string server_time;
    bool taken;
  } cases[] = {
      {std::string(3u << 20, '9'), false},
      {"2030-01-01T00:00:00+00:00" + std::string(3u << 20, ' '), false},
      {"yesterday", false},
      {"2030-01-01T00:00:00+00:00; DROP", false},
      {"2030-01-01T00:00:00.123456+00:00", true},
      {"2030-01-01T00:00:00Z", true},
      {"2030-01-01 00:00", true},
      {"2030-01-01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server_time.substr(0, 40));
    app::database::set_config("last_pull_at", cursor);
    sql("DELETE FROM customers");
    fake.control("config", {{"serverTime", c.server_time}});
    const auto result = app::sync::sync_now();
    const std::string stored = sql("SELECT value FROM app_config WHERE key = 'last_pull_at'");
    if (c.taken) {
      EXPECT_TRUE(result.ok) << result.error.value_or("");
      EXPECT_EQ(stored, c.server_time);
    } else {
      EXPECT_EQ(result.error, std::optional<std::string>(
                                  "Unexpected reply from the web service: \"serverTime\" is not an ISO 8601 time."));
      EXPECT_EQ(stored, cursor);
      EXPECT_EQ(sql("SELECT count(*) FROM customers"), "0");  // nothing of the reply applied
    }
  }
}

// A first pull on a slow office line: 4-5 MB at 12 KB/s takes five minutes or more, and a
// pull is one request whose cursor moves only when it completes, so no limit may end a reply
// that keeps arriving. Scaled down to a sixteenth: about 270 KB of Bengali records at 12 KB/s,
// over 20 seconds (the old five minutes scaled alike are under 19), with the program's own
// limits.
TEST_F(SyncTest, ALargePullOnASlowLineCompletes) {
  Json customers = Json::array();
  for (int i = 0; i < 380; ++i) {
    customers.push_back({{"id", "c-" + std::to_string(i)}, {"customerCode", "CUS-" + std::to_string(i)},
                         {"name", "মেসার্স করিম এন্টারপ্রাইজ অ্যান্ড ব্রাদার্স " + std::to_string(i)},
                         {"address", "বাড়ি ১২, সড়ক ৪, আগ্রাবাদ বাণিজ্যিক এলাকা, চট্টগ্রাম ৪১০০"},
                         {"updatedAt", "2024-06-01T10:00:00+00:00"}});
  }
  fake.control("seed", {{"tarnlowCustomers", customers}});
  fake.fault({{"path", "/api/sync/pull"}, {"action", "trickle"}, {"chunk", 4096}, {"delay", 0.33}});
  const auto start = std::chrono::steady_clock::now();
  const auto result = app::sync::sync_now();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(sql("SELECT count(*) FROM customers"), "380");
  EXPECT_GT(took, std::chrono::seconds(19)) << "the reply was not served slowly";
}

TEST_F(SyncTest, AReplyCutAfterTheServiceAnsweredIsNotCalledOffline) {
  fake.fault({{"path", "/api/sync/pull"}, {"action", "cutchunk"}});
  const auto result = app::sync::sync_now();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.value_or("").rfind("The web service's reply broke off before it was complete", 0), 0u)
      << result.error.value_or("");
}

// A pull or push answered with a status that is neither a success nor an error, with a
// well-formed answer as its body: the run fails naming the status, and nothing of the answer is
// used: no record or company name applied, the cursor and the time of the last sync kept, the
// pushed rows still pending.
TEST_F(SyncTest, RepliesThatAreNotASuccessChangeNothing) {
  const std::string cursor = "2024-01-01T00:00:00+00:00";
  app::database::set_config("last_pull_at", cursor);
  app::database::set_config("shop_name", "Our Office");
  fake.control("seed", seed_records());
  fake.control("config", {{"serverTime", "2099-01-01T00:00:00+00:00"}, {"shopProfile", {{"shopName", "Taken Over"}}}});
  const std::string state = "SELECT (SELECT count(*) FROM customers) || '/' || (SELECT count(*) FROM invoices) || '/' || "
                            "(SELECT count(*) FROM expenses) || '/' || (SELECT group_concat(key || '=' || value) FROM "
                            "app_config WHERE key IN ('last_pull_at', 'last_sync_at', 'shop_name'))";
  const std::string before = sql(state);
  // A run with `fault` fails naming `status`.
  const auto fails_naming = [&](const Json& fault, const std::string& status) {
    fake.fault(fault);
    const auto result = app::sync::sync_now();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.value_or("").find("status " + status), std::string::npos) << result.error.value_or("");
  };
  for (const auto& [fault, status] : non_success_replies("/api/sync/pull")) {
    SCOPED_TRACE("pull " + fault.dump());
    fails_naming(fault, status);
    EXPECT_EQ(sql(state), before);
  }

  const std::string id = customer("CUS-001");
  const std::size_t pulls = requests_to("/api/sync/pull").size();
  for (const auto& [fault, status] : non_success_replies("/api/sync/push")) {
    SCOPED_TRACE("push " + fault.dump());
    fails_naming(fault, status);
    EXPECT_EQ(sql("SELECT dirty FROM customers WHERE id = '" + id + "'"), "1");
    EXPECT_EQ(requests_to("/api/sync/pull").size(), pulls) << "the run went on to the pull";
  }
}

// A pull whose redirects each come well within the time-out but whose answer does not: the
// run ends about one time-out after it began, saying the service did not answer, and applies
// nothing.
TEST_F(SyncTest, ASlowRedirectChainEndsTheRunWithinOneTimeOut) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(2000));
  fake.control("seed", seed_records());
  fake.fault({{"path", "/api/sync/pull"}, {"action", "redirect"}, {"location", "/api/sync/pull?since=1970-01-01"},
              {"delay", 0.8}, {"times", 20}});
  const auto start = std::chrono::steady_clock::now();
  const auto result = app::sync::sync_now();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));  // the chain lasts 16 s
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.value_or("").rfind("The web service did not answer within 2 seconds (the request was ", 0), 0u)
      << result.error.value_or("");
  EXPECT_EQ(sql("SELECT count(*) FROM customers"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM app_config WHERE key IN ('last_pull_at', 'last_sync_at')"), "0");
}

// What the header says for each failure: "offline" only when the service could not be reached.
TEST_F(SyncTest, EachFailureSaysWhatHappened) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(1000));
  fake.fault({{"path", "/api/sync/pull"}, {"action", "silence"}, {"seconds", 6}});
  EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>("The web service did not answer within 1 second."));

  app::client::ClientOptions small;
  small.max_reply_bytes = 2000;
  {
    const app::client::ScopedClientOptions scoped(small);
    fake.fault({{"path", "/api/sync/pull"}, {"action", "raw"}, {"status", 200},
                {"headers", {"X-Pad: " + std::string(3000, 'p')}}});
    EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>("The web service's reply is larger than 2000 bytes."));
  }

  testing_support::TempDir dir;
  testing_support::FakeWebService tls(testing_support::make_self_signed_certificate(dir.path()));
  app::database::set_config("api_base_url", tls.base_url());
  const std::string text = app::sync::sync_now().error.value_or("");
  EXPECT_EQ(text.rfind("The web service's certificate could not be verified (", 0), 0u) << text;

  int closed_port = 0;
  {
    testing_support::FakeWebService gone;
    closed_port = gone.port();
  }
  app::database::set_config("api_base_url", "http://127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>("Offline — no internet connection."));
}

// A stored token that cannot be sent (an earlier version stored such tokens) is a wrong setting,
// not "offline": the run and the Refresh say the token cannot be sent and how to store it again,
// never show it, and nothing reaches the service.
TEST_F(SyncTest, AStoredTokenThatCannotBeSentIsAWrongSettingNotOffline) {
  app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  const std::string head = "The stored web service token cannot be sent: it ";
  const std::string tail = ". Store it again with halvory-tarnlow-account set-token.";
  const struct {
    std::string token;
    std::string reason;
  } cases[] = {
      {"\xef\xbb\xbfs3cret",
       "holds an invisible character (such as a byte-order mark, a direction mark or a zero-width space)"},
      {"s3cret\u00A0", "holds a character beyond ASCII, which a web request cannot carry in its header"},
      {"s3cret\x85", "is not valid UTF-8 text"},
      {"s3cret\nX-Injected: 1", "holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    app::database::set_config("api_token", c.token);
    EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>(head + c.reason + tail));
    try {
      app::sync::reconcile_customers();
      ADD_FAILURE() << "no failure";
    } catch (const app::client::ApiTokenError& e) {
      EXPECT_EQ(std::string(e.what()), head + c.reason + tail);
    }
  }
  EXPECT_TRUE(fake.requests().empty()) << fake.requests().dump();
}

// ---- The address from the environment -------------------------------------------------------

// The child's part of the test below: with HALVORY_API_BASE_URL as the parent set it, a sync
// run and a Refresh pass fail with `expected` (or, when that is empty, the run succeeds).
void sync_and_refresh_with_environment_address(const std::string& expected) {
  testing_support::TempDataDir data;
  app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  const auto result = app::sync::sync_now();
  if (expected.empty()) {
    EXPECT_TRUE(result.ok) << result.error.value_or("");
    return;
  }
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.value_or("<none>"), expected);
  try {
    app::sync::reconcile_customers();
    ADD_FAILURE() << "no failure";
  } catch (const app::client::ApiAddressError& e) {
    EXPECT_EQ(e.message, expected);
  }
}

// HALVORY_API_BASE_URL gets the account command's checks: a user and password, a query, a
// fragment, an empty host or a direction mark fails the sync and the Refresh as a wrong setting,
// nothing reaches the service and the secret in the address is never shown. The value is read
// once, when the program loads, so each runs in a child of this program; the fake's log, read
// here, is the oracle.
TEST(EnvironmentAddress, AWrongAddressFailsAsAWrongSettingAndSendsNothing) {
  if (const char* expected = std::getenv("TARNLOW_EXPECTED_ERROR")) {
    sync_and_refresh_with_environment_address(expected);
    return;
  }
  testing_support::FakeWebService fake;
  const std::string host = "127.0.0.1:" + std::to_string(fake.port());
  const std::string wrong = "The web service address in HALVORY_API_BASE_URL is wrong: it ";
  const struct {
    std::string url;
    std::string error;  // empty: the run succeeds
  } cases[] = {
      {"http://office:s3cretpw@" + host, wrong + "holds a user name or password."},
      {"http://" + host + "/?token=s3cretpw", wrong + "holds a query (\"?\") or a fragment (\"#\"); give only the address and its path."},
      {"http://" + host + "/#s3cretpw", wrong + "holds a query (\"?\") or a fragment (\"#\"); give only the address and its path."},
      {"http:///" + host + "/s3cretpw", wrong + "has no host name."},
      {"http://" + host + "/s3cretpw\u202E", wrong + "holds a character that changes the text's direction."},
      {"ftp://" + host + "/s3cretpw", wrong + "must start with https:// (or http://)."},
      {"http://localhost\u00A0:" + std::to_string(fake.port()) + "/s3cretpw",
       wrong + "has a host name with a character other than ASCII letters, digits, hyphens, underscores and dots; "
               "write an international name in its ASCII form (xn--\u2026)."},
      {"http://local\u200Bhost:" + std::to_string(fake.port()) + "/s3cretpw",
       wrong + "holds an invisible character (such as a byte-order mark, a direction mark or a zero-width space)."},
      {"\uFEFFhttp://" + host + "/s3cretpw",
       wrong + "holds an invisible character (such as a byte-order mark, a direction mark or a zero-width space)."},
      {"http://" + host + "/s3cretpw\u00A0",
       wrong + "has a path with a character beyond ASCII (such as a no-break space or a letter of another script); "
               "write such a character %-escaped."},
      {"http://" + host + "\\s3cretpw/", wrong + "holds a backslash (\\); web addresses use / between their parts."},
  };
  const auto run_child = [](const std::string& url, const std::string& error) {
    return testing_support::run_command(
        "HALVORY_API_BASE_URL=" + testing_support::shell_quote(url) +
        " TARNLOW_EXPECTED_ERROR=" + testing_support::shell_quote(error) + " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=EnvironmentAddress.AWrongAddressFailsAsAWrongSettingAndSendsNothing 2>&1; true");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string out = run_child(c.url, c.error);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(fake.requests().size(), 0u) << fake.requests().dump();
  }
  // The same road with a good address reaches the service.
  const std::string out = run_child("http://" + host + "/", "");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_FALSE(fake.requests().empty());
}

}  // namespace
}  // namespace sync_test
