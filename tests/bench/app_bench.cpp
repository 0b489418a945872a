// Hand-run benchmark of the application's data paths (not a test; see scripts/bench.sh). All
// modes work on the data folder HALVORY_DATA_DIR.
//
//   app_bench seed CUSTOMERS BILLS   fills the database with that many customers and bills
//   app_bench start                  starts the application and closes it once its main window
//                                    is idle (time it from outside)
//   app_bench search TEXT REPEAT     median ms of the customer list's search for TEXT
//   app_bench push URL               pushes every pending record to the service at URL; ms
//   app_bench pull URL               pulls everything the service at URL holds; ms

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/api/sync.h"
#include "app/db/database.h"
#include "app/db/repositories/customers.h"
#include "app/ui/application.h"
#include "app/ui/tk/interp.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The counting query below always yields its first row, so a count of 0 skips it.
void seed(int customers, int bills) {
  app::database::Transaction tx;
  if (customers > 0) {
    tx.db().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO customers (id, customer_code, name, mobile, company, address, updated_at, dirty) "
        "SELECT printf('c-%06d', i), printf('CUS-%05d', i), "
        "CASE i % 3 WHEN 0 THEN printf('রহিম ট্রেডার্স %d', i) WHEN 1 THEN printf('Karim Enterprise %d', i) "
        "ELSE printf('মেসার্স হালদার %d', i) END, printf('017%08d', i), 'Imports Ltd', 'Agrabad, Chattogram', "
        "'2026-01-01T00:00:00Z', 1 FROM n",
        {customers});
  }
  if (bills > 0) {
    tx.db().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO invoices (id, customer_id, invoice_no, date, awb, service, amount, paid_amount, "
        "due_amount, updated_at, dirty, shipment_mode) "
        "SELECT printf('i-%07d', i), printf('c-%06d', 1 + i % ?), printf('INV-%07d', i), "
        "printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28), printf('157-%08d', i), 'Clearing', "
        "1000 + i % 5000, 500, 500 + i % 5000, '2026-01-01T00:00:00Z', 1, 'SEA' FROM n",
        {bills, customers});
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "seed" && argc == 4) {
      seed(std::atoi(argv[2]), std::atoi(argv[3]));
      return 0;
    }
    if (mode == "start" && argc == 2) {
      return app::ui::run_application(argv[0], app::ui::default_services, [](app::ui::AppWindow&) {
        app::ui::tk::call("after", "idle", "after 0 {destroy .}");
      });
    }
    if (mode == "search" && argc == 4) {
      std::vector<double> ms;
      std::size_t found = 0;
      for (int i = 0; i < std::atoi(argv[3]); ++i) {
        const auto start = std::chrono::steady_clock::now();
        found = app::customers_repo::list_customers(argv[2]).size();
        ms.push_back(ms_since(start));
      }
      std::sort(ms.begin(), ms.end());
      std::printf("found %zu median_ms %.2f\n", found, ms[ms.size() / 2]);
      return 0;
    }
    if ((mode == "push" || mode == "pull") && argc == 3) {
      app::database::set_config("api_base_url", argv[2]);
      app::database::set_config("api_token", "bench-token");
      const auto start = std::chrono::steady_clock::now();
      const auto counts = mode == "push" ? app::sync::push() : app::sync::pull();
      const double ms = ms_since(start);
      long long records = 0;
      for (const auto& [kind, n] : counts) records += n;
      std::printf("records %lld ms %.1f\n", records, ms);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the comment at the top of app_bench.cpp\n");
  return 2;
}
