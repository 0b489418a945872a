// Hand-run benchmark of bill printing to PDF (not a test; see scripts/bench.sh).
//
//   bill_bench ITEMS REPEAT [--warm]
//                             prints a bill of ITEMS mixed Bengali and Latin items to the
//                             virtual PDF printer REPEAT + 1 times in this process, into the
//                             data folder (HALVORY_DATA_DIR); prints the page count, the first
//                             print's time (libraries and fonts loaded on the way) and the
//                             median of the others, in milliseconds. With --warm the first
//                             print follows the warm-up the application runs at start-up, as
//                             in a running application. Each print after the
//                             first tags its items anew, as a new bill would: their Latin
//                             words are shaped again, while the labels and Bengali words
//                             repeat as they do between real bills.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/shell_open.h"
#include "app/printing/invoice.h"
#include "app/printing/warm_up.h"

namespace {

app::printing::InvoiceArgs bill(int items, int tag = 0) {
  std::vector<app::printing::LineItem> lines;
  for (int i = 0; i < items; ++i) {
    const std::string tagged = tag ? " r" + std::to_string(tag) : "";
    lines.push_back({"কাস্টমস ডিউটি ও ক্লিয়ারিং চার্জ — Customs duty item " + std::to_string(i + 1) + tagged,
                     (i + 1) * 1234.5});
  }
  return app::printing::InvoiceArgs{
      .shop_name = "মেসার্স রহমান ট্রেডার্স — C & F Agent",
      .invoice_no = "BENCH-" + std::to_string(items),
      .date = "2026-02-01",
      .customer_name = "রহিম Traders",
      .customer_company = "Karnaphuli Imports Ltd",
      .customer_address = "Agrabad, Chattogram",
      .customer_mobile = "01711000000",
      .awb = "157-12345675",
      .items = lines,
      .total_package = "12",
      .gross_weight = "300",
      .shipment_mode = "SEA",
      .amount = 1000.0,
      .paid_amount = 500,
      .due_amount = 500,
      .note = "Paid by cheque",
      .printer_name = "Microsoft Print to PDF",
      .theme_color = "#059669",
  };
}

int pages_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = 0;
  for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool warm = argc == 4 && std::string(argv[3]) == "--warm";
  if (argc != 3 && !warm) {
    std::fprintf(stderr, "usage: bill_bench ITEMS REPEAT [--warm]\n");
    return 2;
  }
  app::platform::set_shell_open_for_testing(std::make_shared<app::platform::FakeShellOpen>());
  const int items = std::atoi(argv[1]);
  const int repeat = std::atoi(argv[2]);
  if (warm) app::printing::warm_up_printing();
  std::vector<double> ms;
  std::string saved;
  for (int i = 0; i <= repeat; ++i) {
    const app::printing::InvoiceArgs fresh = bill(items, i);
    const auto start = std::chrono::steady_clock::now();
    const app::printing::PrintResult r = app::printing::print_invoice(fresh);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.error.value_or("?").c_str());
      return 1;
    }
    saved = r.saved_path.value_or("");
  }
  std::vector<double> steady(ms.begin() + 1, ms.end());
  std::sort(steady.begin(), steady.end());
  std::printf("pages %d first_ms %.1f steady_ms %.1f\n", pages_of(saved), ms[0],
              steady.empty() ? 0.0 : steady[steady.size() / 2]);
}
