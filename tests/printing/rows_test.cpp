/*
 * Builds rows through the factories and reads them back through `kind()` and `as<>()`, then pins a
 * few shared constants, so a renamed kind or a changed default fails here.
 */
#include "app/printing/rows.h"

#include <gtest/gtest.h>

#include "app/printing/constants.h"

namespace app::printing {
namespace {

TEST(PrintRow, EveryKindReportsItsExactName) {
  // "Line" differs from "line" only in case: `unknown_row` reports the very string it was given,
  // and the comparison is case-sensitive.
  const std::vector<std::pair<RowPtr, std::string_view>> cases = {
      {logo_row("a.png"), "logo"},
      {signature_row(std::nullopt), "signature"},
      {rule_row(), "rule"},
      {spacer_row(3), "spacer"},
      {line_row("x"), "line"},
      {labeled_line_row("a", "b"), "labeled_line"},
      {utitle_row("t"), "utitle"},
      {header_name_row("n"), "header_name"},
      {kv_row("a", "b"), "kv"},
      {bullet_row("b"), "bullet"},
      {cols3_row("1", "p", "9"), "cols3"},
      {cols4_row("d", "m", "a", "n"), "cols4"},
      {two_col_row({}, {}, 10, 2), "two_col"},
      {box_row({}, 14), "box"},
      {bg_block_row({}, WHITE), "bg_block"},
      {unknown_row("Line"), "Line"},
  };
  for (const auto& [row, kind] : cases) EXPECT_EQ(row->kind(), kind);
}

TEST(PrintRow, KvFillAbsentDiffersFromBlack) {
  // Fill is an optional: a row built without one holds no value, which is not the same as holding
  // black.
  EXPECT_FALSE(kv_row("a", "b")->as<KvRow>()->fill.has_value());
  EXPECT_EQ(kv_row("a", "b", true, BLACK)->as<KvRow>()->fill, BLACK);
  EXPECT_EQ(kv_row("Due", "b", true, DUE_COLOR)->as<KvRow>()->fill, (Color{200, 30, 30}));
}

TEST(PrintConstants, BrandAndTables) {
  EXPECT_EQ(FOOTER_BRAND, std::string_view(app::config::WEB_SERVICE_HOST));
  EXPECT_EQ(shipment_mode_label("SEA"), "SEA");
  // Keys match by exact case, so lower-case "sea" finds no label.
  EXPECT_EQ(shipment_mode_label("sea"), std::nullopt);
  EXPECT_EQ(PAGE_WIDTH_PX - 2 * PADDING, 1140);
}

}  // namespace
}  // namespace app::printing
