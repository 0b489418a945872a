// Removal of records deleted on the web, against the loopback fake service. Records are made
// through the stores, agreed with the fake by a real sync run, then removed on the fake the way
// the web dashboard would.

#include <gtest/gtest.h>

#include "app/api/client.h"
#include "sync_fixture.h"

namespace sync_test {
namespace {

using app::client::ApiError;
using app::client::ApiOfflineError;

struct PassCounts {
  int customers, invoices, expenses, payments;
  bool operator==(const PassCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PassCounts& c) {
  return out << "{" << c.customers << ", " << c.invoices << ", " << c.expenses << ", "
             << c.payments << "}";
}

// A Refresh: the four passes in their order.
PassCounts refresh() {
  PassCounts counts{};
  counts.customers = app::sync::reconcile_customers();
  counts.invoices = app::sync::reconcile_invoices();
  counts.expenses = app::sync::reconcile_expenses();
  counts.payments = app::sync::reconcile_payments();
  return counts;
}

class ReconcileTest : public SyncTest {
 protected:
  void agree() {
    const auto result = app::sync::sync_now();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
  }

  void remove_on_web(const Json& ids) { fake.control("remove", ids); }

  std::string count(const std::string& table, const std::string& where = "1") {
    return sql("SELECT count(*) FROM " + table + " WHERE " + where);
  }
};

TEST_F(ReconcileTest, CustomerGoneOnWebLeavesWithBillsAndPaymentsCountedOnce) {
  const std::string gone = customer("CUS-001");
  const std::string bill_a = bill(gone, "INV-001", 1000.0, 100.0);
  const std::string bill_b = bill(gone, "INV-002", 2000.0, 200.0);
  app::invoices_repo::record_payment(bill_b, "2024-05-20", 300.0, "bKash");
  const std::string stays = customer("CUS-002", "Karim");
  bill(stays, "INV-003", 500.0, 50.0);
  agree();
  app::database::set_config("last_pull_at", "2024-01-01T00:00:00+00:00");
  ASSERT_EQ(count("payments", "synced = 1"), "4");

  // The dashboard removes only the customer; its bills and payments are still listed.
  remove_on_web({{"tarnlowCustomers", {gone}}});
  EXPECT_EQ(refresh(), (PassCounts{1, 0, 0, 0}));

  EXPECT_EQ(sql("SELECT id FROM customers"), stays);
  EXPECT_EQ(sql("SELECT invoice_no FROM invoices"), "INV-003");
  EXPECT_EQ(count("payments"), "1");
  EXPECT_EQ(count("invoice_items", "invoice_id IN ('" + bill_a + "', '" + bill_b + "')"), "0");

  // Four full downloads; the pull cursor is neither read nor written.
  const auto pulls = requests_to("/api/sync/pull");
  ASSERT_GE(pulls.size(), 4u);
  for (std::size_t i = pulls.size() - 4; i < pulls.size(); ++i) {
    EXPECT_EQ(pulls[i]["query"], "since=1970-01-01T00%3A00%3A00%2B00%3A00");
  }
  EXPECT_EQ(sql("SELECT value FROM app_config WHERE key = 'last_pull_at'"),
            "2024-01-01T00:00:00+00:00");
}

TEST_F(ReconcileTest, EmptyListsRemoveEveryCleanRecordButNoPendingOne) {
  const std::string clean = customer("CUS-001");
  const std::string clean_bill = bill(clean, "INV-001", 1000.0, 400.0);
  const std::string clean_expense = expense("2024-05-01");
  agree();
  const std::string pending_customer = customer("CUS-002", "Not yet pushed");
  const std::string pending_expense = expense("2024-05-02");

  const Json records = fake.records();
  Json all_ids = Json::object();
  for (const auto& [kind, list] : records.items()) {
    all_ids[kind] = Json::array();
    for (const auto& record : list) all_ids[kind].push_back(record["id"]);
  }
  remove_on_web(all_ids);

  EXPECT_EQ(refresh(), (PassCounts{1, 0, 1, 0}));
  EXPECT_EQ(sql("SELECT id FROM customers"), pending_customer);
  EXPECT_EQ(sql("SELECT id FROM expenses"), pending_expense);
  EXPECT_EQ(count("invoices"), "0");
  EXPECT_EQ(count("payments"), "0");
  // A record the service lists but this PC lacks is not brought back by a pass.
  fake.control("seed", {{"tarnlowExpenses",
                         {{{"id", "web-only"}, {"date", "2024-05-03"}, {"category", "Rent"},
                           {"amount", 10.0}}}}});
  EXPECT_EQ(app::sync::reconcile_expenses(), 0);
  EXPECT_EQ(count("expenses"), "1");
  (void)clean_bill;
  (void)clean_expense;
}

TEST_F(ReconcileTest, PendingBillsAndUnpushedPaymentsAreNeverCandidates) {
  // A: clean customer whose bill was paid against here after the last push (bill pending).
  const std::string cust_a = customer("CUS-001", "A");
  const std::string bill_a = bill(cust_a, "INV-001", 1000.0);
  // B: clean customer and bill, but a payment whose push failed.
  const std::string cust_b = customer("CUS-002", "B");
  const std::string bill_b = bill(cust_b, "INV-002", 1000.0);
  // C: everything agreed.
  const std::string cust_c = customer("CUS-003", "C");
  const std::string bill_c = bill(cust_c, "INV-003", 1000.0, 100.0);
  agree();

  app::invoices_repo::record_payment(bill_b, "2024-05-20", 250.0);
  fake.fault({{"path", "/api/sync/push"}, {"skip", 1}, {"action", "drop"}});
  EXPECT_FALSE(app::sync::sync_now().ok);  // the bill went, its payment did not
  ASSERT_EQ(sql("SELECT dirty FROM invoices WHERE id = '" + bill_b + "'"), "0");
  ASSERT_EQ(count("payments", "synced = 0"), "1");
  app::invoices_repo::record_payment(bill_a, "2024-05-21", 100.0);
  ASSERT_EQ(sql("SELECT dirty FROM invoices WHERE id = '" + bill_a + "'"), "1");

  remove_on_web({{"tarnlowCustomers", {cust_a, cust_b, cust_c}},
                 {"tarnlowInvoices", {bill_a, bill_b, bill_c}}});

  // A and B hold unpushed work and stay (not counted); C goes with its bill and payment.
  EXPECT_EQ(app::sync::reconcile_customers(), 1);
  EXPECT_EQ(sql("SELECT name FROM customers ORDER BY name"), "A\nB");
  // The pending bill of A stays, and so does B's clean bill with the payment recorded here.
  EXPECT_EQ(app::sync::reconcile_invoices(), 0);
  EXPECT_EQ(sql("SELECT invoice_no FROM invoices ORDER BY invoice_no"), "INV-001\nINV-002");
  EXPECT_EQ(sql("SELECT amount, synced FROM payments WHERE invoice_id = '" + bill_b + "'"),
            "250.0|0");
  EXPECT_EQ(app::sync::reconcile_payments(), 0);

  // Both kept records go back to the service, ahead of the payment that needs them.
  EXPECT_EQ(sql("SELECT customer_code FROM customers WHERE dirty = 1 ORDER BY customer_code"),
            "CUS-001\nCUS-002");
  EXPECT_EQ(sql("SELECT invoice_no FROM invoices WHERE dirty = 1 ORDER BY invoice_no"),
            "INV-001\nINV-002");
  const std::size_t before = requests_to("/api/sync/push").size();
  agree();
  std::vector<std::string> kinds;
  const auto pushes = requests_to("/api/sync/push");
  for (std::size_t i = before; i < pushes.size(); ++i) {
    const Json body = Json::parse(pushes[i]["body"].get<std::string>());
    for (const auto& [key, list] : body.items()) {
      if (!list.empty()) kinds.push_back(key);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"tarnlowCustomers", "tarnlowInvoices",
                                             "tarnlowPayments"}));
  EXPECT_EQ(count("payments", "synced = 0"), "0");
  const Json web = fake.records();
  EXPECT_EQ(web["tarnlowInvoices"].size(), 2u);
  EXPECT_EQ(web["tarnlowCustomers"].size(), 2u);
}

TEST_F(ReconcileTest, PaymentGoneOnWebLeavesTheBillAmountsAlone) {
  const std::string cust = customer("CUS-001");
  const std::string bill_id = bill(cust, "INV-001", 1000.0, 300.0);
  agree();
  const std::string payment = sql("SELECT id FROM payments");
  remove_on_web({{"tarnlowPayments", {payment}}});
  EXPECT_EQ(refresh(), (PassCounts{0, 0, 0, 1}));
  EXPECT_EQ(count("payments"), "0");
  EXPECT_EQ(sql("SELECT paid_amount, due_amount FROM invoices"), "300.0|700.0");
  (void)bill_id;
}

TEST_F(ReconcileTest, ReplyWithoutTheListDeletesNothing) {
  const std::string cust = customer("CUS-001");
  bill(cust, "INV-001", 1000.0, 300.0);
  expense();
  agree();

  using Pass = int (*)();
  const std::vector<std::pair<std::string, Pass>> passes = {
      {"tarnlowCustomers", &app::sync::reconcile_customers},
      {"tarnlowInvoices", &app::sync::reconcile_invoices},
      {"tarnlowExpenses", &app::sync::reconcile_expenses},
      {"tarnlowPayments", &app::sync::reconcile_payments}};
  for (const auto& [key, pass] : passes) {
    const std::vector<std::string> bodies = {
        "",
        "<html>Wi-Fi login</html>",
        "[]",
        "{\"serverTime\": \"2030-01-01T00:00:00+00:00\"}",
        "{\"" + key + "\": {}}",
        "{\"" + key + "\": [{\"name\": \"no id\"}]}",
        "{\"" + key + "\": [{\"id\": null}]}",
        "{\"" + key + "\": [\"" + cust + "\"]}",
    };
    for (const auto& body : bodies) {
      fake.fault({{"action", "reply"}, {"body", body}});
      try {
        pass();
        ADD_FAILURE() << key << " accepted " << body;
      } catch (const ApiError& e) {
        EXPECT_EQ(e.status_code, 0) << key << " " << body;
      }
    }
    fake.fault({{"action", "status"}, {"status", 503}, {"body", "{\"error\": \"Maintenance\"}"}});
    EXPECT_THROW(pass(), ApiError) << key;
    fake.fault({{"action", "drop"}});
    EXPECT_THROW(pass(), ApiOfflineError) << key;
  }
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM customers) || (SELECT count(*) FROM invoices) || "
                "(SELECT count(*) FROM payments) || (SELECT count(*) FROM expenses)"),
            "1111");
}

// Each pass redirected to another address, where nothing is listed, fails naming it before it
// deletes anything, and nothing is asked there.
TEST_F(ReconcileTest, PassesRedirectedAwayFromTheServiceDeleteNothing) {
  const std::string cust = customer("CUS-001");
  bill(cust, "INV-001", 1000.0, 300.0);
  expense();
  agree();

  testing_support::FakeWebService other;  // lists nothing
  const std::string location = other.base_url() + "/api/sync/pull?since=1970-01-01T00%3A00%3A00%2B00%3A00";
  for (const auto pass : {&app::sync::reconcile_customers, &app::sync::reconcile_invoices,
                          &app::sync::reconcile_expenses, &app::sync::reconcile_payments}) {
    fake.fault({{"action", "redirect"}, {"location", location}});
    try {
      pass();
      ADD_FAILURE() << "the redirect was followed";
    } catch (const ApiOfflineError& e) {
      EXPECT_NE(std::string(e.what()).find(other.base_url() + "/api/sync/pull."), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM customers) || (SELECT count(*) FROM invoices) || "
                "(SELECT count(*) FROM payments) || (SELECT count(*) FROM expenses)"),
            "1111");
  EXPECT_TRUE(other.requests().empty());
}

// Every pass of a Refresh answered with a status that is neither a success nor an error, with
// a body that lists nothing: it fails naming the status and deletes nothing.
TEST_F(ReconcileTest, RepliesThatAreNotASuccessDeleteNothing) {
  const std::string cust = customer("CUS-001");
  bill(cust, "INV-001", 1000.0, 300.0);
  expense();
  agree();
  fake.control("reset");  // the service lists nothing now
  for (const auto pass : {&app::sync::reconcile_customers, &app::sync::reconcile_invoices,
                          &app::sync::reconcile_expenses, &app::sync::reconcile_payments}) {
    for (const auto& [fault, status] : non_success_replies("/api/sync/pull")) {
      SCOPED_TRACE(fault.dump());
      fake.fault(fault);
      try {
        pass();
        ADD_FAILURE() << "taken as a success";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("status " + status), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM customers) || (SELECT count(*) FROM invoices) || "
                "(SELECT count(*) FROM payments) || (SELECT count(*) FROM expenses)"),
            "1111");
}

}  // namespace
}  // namespace sync_test
