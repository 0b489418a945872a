#include "app/printing/receipt.h"

#include <gtest/gtest.h>

#include "app/printing/escpos.h"
#include "app/utils/text.h"

namespace {

using namespace std::string_literals;
using app::printing::Align;
using app::printing::EscPosWriter;
using app::printing::InvoiceArgs;
using app::printing::PrinterProfile;

const std::string SEP = std::string(42, '-') + "\n";
std::string sp(int n) { return std::string(n, ' '); }

InvoiceArgs sample_bill() {
  return InvoiceArgs{
      .shop_name = "Halvory Tarnlow",
      .invoice_no = "INV-001",
      .date = "2026-01-15",
      .customer_name = "Rahim",
      .customer_company = "Rahim Traders",
      .customer_address = "Dhaka",
      .customer_mobile = "01711",
      .awb = "AWB123",
      .awb_date = "2026-01-10",
      .items = std::vector<app::printing::LineItem>{
          {"Customs duty", 1234.5}, {"A forty character particular, cut here!!", 1000000}},
      .total_package = "10",
      .gross_weight = "250 kg",
      .shipment_mode = "air",
      .amount = 1001234.5,
      .paid_amount = 1000,
      .due_amount = 1000234.5,
      .note = "not on receipts",
  };
}

TEST(Receipt, WholeReceiptBytes) {
  const std::string want =
      "\x1d!\x11\x1b" "E\x01\x1b" "a\x01"
      "\x1bt\x00"  // the first character selects the lowest code table
      "Halvory Tarnlow\n"
      "\x1d!\x00\x1b" "E\x01\x1b" "a\x01" "INVOICE\n"
      "\x1b" "E\x00\x1b" "a\x00"s + SEP +
      "Invoice No: INV-001\n"
      "Date: 2026-01-15\n"
      "Customer: Rahim\n"
      "Rahim Traders\n"
      "Mobile: 01711\n" + SEP +
      "Shipment/AWB" + sp(11) + "AWB123 (2026-01-10)\n"
      "Total Package" + sp(23) + "10 CTN\n"
      "Gross Weight" + sp(24) + "250 kg\n" + SEP +
      "Customs duty" + sp(19) + "Tk 1,234.50\n"
      "A forty character particula" "r Tk 1,000,000.00\n" + SEP +
      "\x1b" "E\x01" "Total" + sp(22) + "Tk 1,001,234.50\n"
      "\x1b" "E\x00" "Paid"s + sp(27) + "Tk 1,000.00\n"
      "\x1b" "E\x01" "Due" + sp(24) + "Tk 1,000,234.50\n" "\x1b" "E\x00"s + SEP +
      "\x1b" "a\x01" "Thank you.\n"
      "tarnlow.halvory.com\n"
      "\n\n\n"
      "\x1b" "d\x06\x1dV\x00"s;
  const std::string got = app::printing::compose_receipt(sample_bill());
  EXPECT_EQ(got, want);
  // The item cut to 28 characters makes a 44-character line.
  EXPECT_NE(got.find("A forty character particular Tk 1,000,000.00\n"), std::string::npos);
}

TEST(Receipt, OptionalLinesAndNonLatinText) {
  InvoiceArgs bill = sample_bill();
  bill.customer_name = "\xe0\xa6\xb0\xe0\xa6\xb9\xe0\xa6\xbf\xe0\xa6\xae";  // 4 code points
  bill.customer_company = std::nullopt;
  bill.customer_mobile = "";
  bill.awb = std::nullopt;
  bill.total_package = "   ";
  bill.gross_weight = std::nullopt;
  bill.items = std::vector<app::printing::LineItem>{};
  bill.due_amount = 0;
  const std::string got = app::printing::compose_receipt(bill);
  const std::string body = "Customer: ????\n" + SEP + SEP + SEP + "\x1b" "E\x01" "Total";
  EXPECT_NE(got.find(body), std::string::npos) << got;
  EXPECT_EQ(got.find("Due"), std::string::npos);
  // The paid line is followed directly by the closing separator: no bold pair for a due.
  EXPECT_NE(got.find("\x1b" "E\x00" "Paid"s + sp(27) + "Tk 1,000.00\n" + SEP + "\x1b" "a\x01"),
            std::string::npos);
}

// Control characters other than line breaks (ESC, DLE, DC4, NUL, DEL and C1 controls) at the
// start, after the first character and at the end of `text`. GS and FS break lines: a blank.
std::string laced(const std::string& text) {
  const std::string controls = "\x1b\x10\x14\x00\x7f\u0080\u009b"s;
  return controls + app::text::slice(text, 0, 1) + controls + app::text::slice(text, 1) + controls;
}

// No byte of a bill's text reaches the printer as a command (ESC p kicks the drawer, GS V cuts,
// DLE DC4 acts at once): the receipt of a bill whose every text holds control characters is
// the very receipt of the bill without them, cuts and padding included; a tab is a blank.
TEST(Receipt, TextsCarryNoPrinterCommands) {
  InvoiceArgs clean = sample_bill();
  clean.customer_mobile = "";
  clean.items = std::vector<app::printing::LineItem>{
      {"Customs duty", 1234.5}, {"A forty character particular, cut here!!", 1000000},
      {"\u4e2d Freight", 10}};
  InvoiceArgs dirty = clean;
  for (std::string* t : {&dirty.shop_name.get(), &dirty.invoice_no.get(), &dirty.date.get(),
                         &dirty.customer_name.get()}) {
    *t = laced(*t);
  }
  for (std::optional<std::string>* t :
       {&dirty.customer_company.get(), &dirty.customer_mobile.get(), &dirty.awb.get(),
        &dirty.awb_date, &dirty.total_package.get(), &dirty.gross_weight.get()}) {
    *t = laced(t->value_or(""));
  }
  for (app::printing::LineItem& item : dirty.items.get()) item.particular = laced(item.particular);

  const std::string want = app::printing::compose_receipt(clean);
  EXPECT_EQ(app::printing::compose_receipt(dirty), want);

  // A tab or a line break is a blank.
  for (const std::string company : {"Rahim\tTraders", "Rahim\nTraders", "Rahim\r\nTraders", "Rahim\u2028Traders",
                                    "Rahim\x1dTraders", "Rahim\x1cTraders"}) {
    InvoiceArgs broken = clean;
    broken.customer_company = company;
    EXPECT_EQ(app::printing::compose_receipt(broken), want) << company;
  }

  // The writer alone keeps to it too: only its own line feed ends the line.
  EscPosWriter p;
  p.textln("A\x1bp\x00\x19\x1dV\x01\x10\x14\x01\nB\tC\r\nD\u0085"s);
  EXPECT_EQ(p.bytes(), "\x1bt\x00" "Ap V B C D \n"s);
}

TEST(EscPosWriter, CodeTablesUsedFirstThenByNumber) {
  EscPosWriter p;
  p.text("\xe2\x82\xac");       // euro: first in WPC1252 (16)
  p.text("\xd0\x96");           // Cyrillic Zhe: PC866 (17)
  p.text("\xc3\x81" "A");       // A acute: WPC1252 again (used), though PC850 (2) holds it
  p.text("\xe0\xa6\x95\xe0\xa7\xb3");  // Bengali letter and taka sign: no table
  p.text("Tk \xe4\xb8\xad");    // a CJK ideograph: the whole text in GB18030
  const std::string want =
      "\x1bt\x10\x80"
      "\x1bt\x11\x86"
      "\x1bt\x10\xc1" "A"
      "??"
      "Tk \xd6\xd0";
  EXPECT_EQ(p.bytes(), want);

  // A receipt that starts with characters no table holds: their "?" selects the first table.
  EscPosWriter bengali_first;
  bengali_first.textln("\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2 Co");
  EXPECT_EQ(bengali_first.bytes(), "\x1bt\x00??? Co\n"s);
}

TEST(EscPosWriter, CutFollowsTheProfile) {
  const std::pair<PrinterProfile, std::string> cases[] = {
      {PrinterProfile{{}, true, true}, "\x1b" "d\x06\x1dV\x00"s},
      {PrinterProfile{{}, false, true}, "\x1b" "d\x06\x1dV\x01"},
      {PrinterProfile{{}, false, false}, "\x1b" "d\x06"},
  };
  for (const auto& [profile, want] : cases) {
    EscPosWriter p(profile);
    p.cut();
    EXPECT_EQ(p.bytes(), want);
  }
  // Without code tables ASCII still goes through unchanged.
  EscPosWriter bare(PrinterProfile{{}, true, true});
  bare.set(std::nullopt, std::nullopt, Align::Center);
  bare.textln("Hi \xc3\xa9");
  EXPECT_EQ(bare.bytes(), "\x1b" "a\x01" "Hi ?\n");
}

}  // namespace
