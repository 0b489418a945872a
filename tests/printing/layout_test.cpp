/*
 * Checks how many pixels high each kind of row comes out at a given width, the figure that page
 * breaks are built on. Pictures are measured in two steps: _collect_images fills the cache from a
 * list of rows, then _block_height reads it. The first test runs a table of well-formed rows
 * through both steps, and the second gives _block_height rows that lack their fields, with an
 * empty cache.
 */
#include "app/printing/layout.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/printing/constants.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace app::printing {
namespace {

using testing_support::make_png;
using testing_support::TempDir;

// Each line row is 34 px high, so lines(3) makes a column of 102.
RowList lines(int n) {
  RowList rows;
  for (int i = 0; i < n; ++i) rows.push_back(line_row("x"));
  return rows;
}

TEST(BlockHeight, EveryKindAtItsWidth) {
  TempDir dir;
  // A picture's height is its scaled height plus a gap of 12. The 100x50 logo gives 50 + 12 = 62,
  // and the 2000x200 logo at width 500 shrinks to a quarter, again 50 + 12 = 62.
  const std::string logo600 = make_png(dir.path(), "600x300.png", 600, 300).string();
  const std::string logo100 = make_png(dir.path(), "100x50.png", 100, 50).string();
  const std::string logo2000 = make_png(dir.path(), "2000x200.png", 2000, 200).string();
  const std::string sig300 = make_png(dir.path(), "300x100.png", 300, 100).string();
  const auto text_png = dir.path() / "text.png";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // anything tries to read the file as a picture.
  std::ofstream(text_png) << "hello";

  struct Case {
    const char* what;
    RowPtr row;
    int width;
    int height;
  };
  // Containers add up their rows. A box adds its padding twice, so three cols3 rows give 3 x 34 +
  // 2 x 14 = 130. Two columns take the taller one: 34 + 16 = 50 against 2 x 28 = 56 gives 56. An
  // unknown kind counts as one line of 34.
  const std::vector<Case> cases = {
      {"600x300 logo truncates to 109", logo_row(logo600), 1140, 121},
      {"small logo never enlarged", logo_row(logo100), 1140, 62},
      {"wide logo limited by width", logo_row(logo2000), 500, 62},
      {"signature limited to 65", signature_row(sig300), 500, 77},
      {"logo without path", logo_row(std::nullopt), 1140, 0},
      {"logo with empty path", logo_row(""), 1140, 0},
      {"logo of a missing file", logo_row((dir.path() / "none.png").string()), 1140, 0},
      {"logo of a folder", logo_row(dir.path().string()), 1140, 0},
      {"logo of a text file named .png", logo_row(text_png.string()), 1140, 0},
      {"rule", rule_row(), 1140, 16},
      {"spacer 0", spacer_row(0), 1140, 0},
      {"spacer 14", spacer_row(14), 1140, 14},
      {"line", line_row("a", true, true), 1140, 34},
      {"labeled_line", labeled_line_row("a", "b"), 1140, 34},
      {"utitle", utitle_row("t"), 1140, 44},
      {"header_name", header_name_row("n"), 1140, 42},
      {"kv", kv_row("a", "b", true, DUE_COLOR), 1140, 34},
      {"bullet", bullet_row("b"), 1140, 28},
      {"cols3", cols3_row("1", "p", "9"), 1140, 34},
      {"cols4", cols4_row("d", "m", "a", "n"), 1140, 34},
      {"unknown kind Line", unknown_row("Line"), 1140, 34},
      {"two_col, empty right column", two_col_row(lines(3), {}, 130, 20), 1140, 102},
      {"two_col, taller right column",
       two_col_row({line_row("a"), rule_row()}, {bullet_row("a"), bullet_row("b")}, 100, 10),
       1140, 56},
      {"box of three cols3", box_row({cols3_row("1", "a", "1"), cols3_row("2", "b", "2"),
                                      cols3_row("3", "c", "3")},
                                     14),
       1140, 130},
      {"empty box", box_row({}, 16), 1140, 32},
      {"box around 34 and 28", box_row({line_row("a"), bullet_row("b")}, 16), 1140, 94},
      {"bg_block with a bullet", bg_block_row({bullet_row("b")}, WHITE), 1140, 28},
      {"empty bg_block", bg_block_row({}, WHITE), 1140, 0},
      // Right column 1140 - 550 - 30 = 560 wide; the box's rows at 528: the logo scales by
      // 528 / 2000 to 52 px, 64 with its gap, plus 2 x 16.
      {"box in the right column", two_col_row({}, {box_row({logo_row(logo2000)}, 16)}, 550, 30),
       1140, 96},
      {"nested box in two_col in box",
       box_row({two_col_row({box_row({bg_block_row({line_row("a")}, WHITE)}, 5)}, {}, 300, 10)},
               14),
       1140, 34 + 10 + 28},
  };
  ImageCache cache;
  RowList all;
  for (const Case& c : cases) all.push_back(c.row);
  // Has to come before measuring, and has to reach nested rows too: the logo in the box of a right
  // column gets its 64 px only if it was found there.
  _collect_images(all, cache);
  for (const Case& c : cases) {
    EXPECT_EQ(_block_height(*c.row, c.width, cache), c.height) << c.what;
  }
}

TEST(BlockHeight, RowsWithoutTheirFields) {
  const ImageCache cache;
  // These rows name a kind but carry none of its data. The height of these four depends on that
  // data, so they must throw and not count as zero.
  for (const char* kind : {"two_col", "box", "bg_block", "spacer"}) {
    EXPECT_THROW(_block_height(*unknown_row(kind), 1140, cache), MalformedRowError) << kind;
  }
  // A null row inside a box is reported by the same exception and not dereferenced.
  EXPECT_THROW(_block_height(*box_row({nullptr}, 14), 1140, cache), MalformedRowError);
  EXPECT_EQ(_block_height(*unknown_row("kv"), 1140, cache), 34);  // fields are not read
  EXPECT_EQ(_block_height(*unknown_row("rule"), 1140, cache), 16);  // a rule has none
  // Without fields a picture row has no path, which counts as no picture and takes no space.
  EXPECT_EQ(_block_height(*unknown_row("logo"), 1140, cache), 0);
  EXPECT_EQ(_block_height(*unknown_row("signature"), 1140, cache), 0);
}

}  // namespace
}  // namespace app::printing
