/*
 * Checks how a list of rows is cut into pages of a given height, and how a box too tall for the
 * space left is split between them. _paginate_rows is tested on whole lists, with each page
 * reduced to short words so that a table can state the expected result. _split_box_rows, which
 * divides a box's inner rows at a height limit, is tested separately with rows of chosen heights.
 */
#include "app/printing/pagination.h"

#include <gtest/gtest.h>

#include "app/printing/layout.h"

namespace app::printing {
namespace {

RowList cols4_rows(int n) {
  RowList rows;
  for (int i = 0; i < n; ++i) rows.push_back(cols4_row("d", "m", "a", "n"));
  return rows;
}

// A page described by its rows: a box fragment shows as "box:<inner count>", a spacer as
// its height, anything else by its kind.
std::vector<std::string> describe(const RowList& page) {
  std::vector<std::string> out;
  for (const RowPtr& row : page) {
    // The cast gives null for a row of another kind, so the order of these checks does not matter.
    if (const auto* box = row->as<BoxRow>()) {
      out.push_back("box:" + std::to_string(box->inner_rows.size()));
    } else if (const auto* spacer = row->as<SpacerRow>()) {
      out.push_back(std::to_string(spacer->height));
    } else {
      out.emplace_back(row->kind());
    }
  }
  return out;
}

using Pages = std::vector<std::vector<std::string>>;

Pages describe(const std::vector<RowList>& pages) {
  Pages out;
  for (const RowList& page : pages) out.push_back(describe(page));
  return out;
}

TEST(PaginateRows, PageListsOfTheLayoutRules) {
  const RowPtr big_box = box_row(cols4_rows(60), 14);  // 60 x 34 + 28 = 2068 px
  struct Case {
    const char* what;
    RowList rows;
    int max_height;
    Pages pages;
  };
  // After 1000 px a page has 654 left. Less the padding of 28 that is 626, room for 18 rows of 34,
  // and the other 42 go on. After 1624 px only 2 px remain inside the box, yet one row is still
  // taken. After 1634 px the padding alone does not fit, so the box starts on a new page, where
  // (1654 - 28) / 34 gives 47 rows.
  const std::vector<Case> cases = {
      {"no rows", {}, 1654, {{}}},
      {"exactly full", {spacer_row(1600), spacer_row(54)}, 1654, {{"1600", "54"}}},
      {"three lines in 100", {line_row("a"), line_row("b"), line_row("c")}, 100,
       {{"line", "line"}, {"line"}}},
      {"tall row alone", {line_row("a"), spacer_row(2000), line_row("b")}, 1654,
       {{"line"}, {"2000"}, {"line"}}},
      {"box after 1000 px", {spacer_row(1000), big_box, line_row("z")}, 1654,
       {{"1000", "box:18"}, {"box:42", "line"}}},
      {"box after 1624 px", {spacer_row(1624), big_box, line_row("z")}, 1654,
       {{"1624", "box:1"}, {"box:47"}, {"box:12", "line"}}},
      {"box after 1634 px", {spacer_row(1634), big_box, line_row("z")}, 1654,
       {{"1634"}, {"box:47"}, {"box:13", "line"}}},
      {"empty box dropped", {spacer_row(1640), box_row({}, 14), line_row("z")}, 1654,
       {{"1640"}, {"line"}}},
      {"tall two_col alone", {line_row("a"), two_col_row(cols4_rows(60), {}, 500, 10),
                              line_row("b")},
       1654, {{"line"}, {"two_col"}, {"line"}}},
      // A box whose padding leaves no room even on an empty page still ends: one inner row
      // per page.
      {"padding larger than the page", {box_row(cols4_rows(3), 60)}, 100,
       {{"box:1"}, {"box:1"}, {"box:1"}}},
  };
  // None of these rows holds a picture, so an empty cache is enough.
  const ImageCache cache;
  for (const Case& c : cases) {
    EXPECT_EQ(describe(_paginate_rows(c.rows, 1140, cache, c.max_height)), c.pages) << c.what;
  }
}

TEST(PaginateRows, FragmentsHoldTheVeryRowsOfTheBox) {
  // Kept in its own list so that the rows found in the fragments can be compared with it by
  // pointer.
  const RowList inner = cols4_rows(60);
  const RowList rows = {spacer_row(1000), box_row(inner, 14)};
  const ImageCache cache;
  const auto pages = _paginate_rows(rows, 1140, cache, 1654);
  ASSERT_EQ(pages.size(), 2u);
  RowList seen;
  for (const RowList& page : pages) {
    // Each page ends with its part of the box: 18 rows after the spacer on the first, 42 on the
    // second.
    const auto* box = page.back()->as<BoxRow>();
    ASSERT_NE(box, nullptr);
    // Every fragment keeps the full padding of the box it was cut from.
    EXPECT_EQ(box->padding, 14);
    seen.insert(seen.end(), box->inner_rows.begin(), box->inner_rows.end());
  }
  EXPECT_EQ(seen, inner);  // same pointers, same order
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->as<BoxRow>()->inner_rows.size(), 60u);  // the caller's rows unchanged
}

TEST(SplitBoxRows, LimitRules) {
  const ImageCache cache;
  struct Case {
    const char* what;
    std::vector<int> heights;
    int limit;
    std::size_t taken;
  };
  // Rows are taken while their sum stays within the limit, and an exact fit counts: 5 x 34 = 170.
  // With a positive limit the first row is taken even if it is too tall, which lets pagination
  // move on. Once the sum is over the limit, not even a row of height 0 is added.
  const std::vector<Case> cases = {
      {"five of ten fit 172", std::vector<int>(10, 34), 172, 5},
      {"four of ten fit 150", std::vector<int>(10, 34), 150, 4},
      {"exactly 170", std::vector<int>(10, 34), 170, 5},
      {"limit 0", {34}, 0, 0},
      {"negative limit", {1}, -3, 0},
      {"no rows", {}, 100, 0},
      {"first row always taken", {300, 34}, 100, 1},
      {"zero row after overflow stays", {300, 0, 34}, 100, 1},
      {"zero rows taken", {0, 0, 34}, 10, 2},
  };
  for (const Case& c : cases) {
    RowList rows;
    // A spacer's height is exactly the number given, so the table controls the sums directly.
    for (int h : c.heights) rows.push_back(spacer_row(h));
    // 1112 is the inner width of a box with padding 14 on a width of 1140.
    const auto [taken, rest] = _split_box_rows(rows, 1112, cache, c.limit);
    EXPECT_EQ(taken.size(), c.taken) << c.what;
    RowList joined = taken;
    joined.insert(joined.end(), rest.begin(), rest.end());
    // Both parts joined must give the input again by pointer, so no row is lost, doubled or moved.
    EXPECT_EQ(joined, rows) << c.what;
  }
}

}  // namespace
}  // namespace app::printing
