/*
 * Paints single rows and nested containers onto a white page and checks where texts, rules,
 * borders, bands and logos land. A shared fixture collects a row's pictures into its cache, then
 * draws the row with a fake text service whose widths come from a table. Text geometry is read
 * from the recorded draw calls, shapes and pictures from page pixels. The page, the recorded calls
 * and the cache last for a whole test, so later paints in a test use a free area of the page or
 * clear the calls first.
 */
#include "app/printing/drawing.h"

#include <gtest/gtest.h>

#include "app/printing/constants.h"
#include "printing/fake_text.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace app::printing {
namespace {

// Neither black nor white, so a pixel tells the theme colour apart from the default black and from
// the bare page.
constexpr Color kTheme{31, 111, 235};

// The page must be declared before the draw object, because members are initialised in declaration
// order and the draw object is built on the page.
class DrawBlockTest : public ::testing::Test {
 protected:
  raster::Image page = raster::Image::filled(1240, 400, WHITE);
  raster::Draw draw{page};
  FakeTextService text;
  ImageCache cache;

  // Pictures are collected first because drawing is handed the cache for its pictures; a logo row
  // painted without that step would have no entry there.
  void paint(const RowPtr& row, int x, int y, int width, Color theme = kTheme) {
    _collect_images({row}, cache);
    _draw_block(page, draw, text, *row, x, y, width, cache, theme);
  }
  Color at(int x, int y) const { return page.rgb_at(x, y); }
};

TEST_F(DrawBlockTest, RuleSpansWidthPlusOneOnItsMiddleRow) {
  paint(rule_row(), 50, 100, 1140);
  EXPECT_EQ(at(50, 108), kTheme);
  EXPECT_EQ(at(1190, 108), kTheme);
  EXPECT_EQ(at(49, 108), WHITE);
  EXPECT_EQ(at(1191, 108), WHITE);
  EXPECT_EQ(at(600, 107), WHITE);
  EXPECT_EQ(at(600, 109), WHITE);

  paint(unknown_row("rule"), 50, 200, 1140);  // the kind alone makes a rule
  EXPECT_EQ(at(50, 208), kTheme);
  EXPECT_EQ(at(1190, 208), kTheme);
}

TEST_F(DrawBlockTest, TextPositionsOfTextRows) {
  // Texts left out of this table, such as "Shop" or "value", measure 0. "wide" is one pixel wider
  // than the 1140 row, which shows what happens when a text doesn't fit.
  text.widths = {{"c300", 300}, {"wide", 1141}, {"c50", 50}, {"title", 300}, {"Label:", 90},
                 {"v200", 200}, {"a150", 150},  {"a100", 100}};
  struct Case {
    const char* what;
    RowPtr row;
    int x, width;
    std::string text;
    int want_x, size;
    bool bold;
    Color fill;
  };
  // Worked positions: a centred 300 in 1140 starts at 50 + 840 / 2 = 470; a centred 50 in 101
  // leaves 51 spare pixels, 25 of them on the left, giving 75. A right-aligned 200 starts at 50 +
  // 1140 - 200 = 990. A centred text that is too wide stays at the row's left edge, while a
  // right-aligned one keeps its right edge and starts at 49. The labelled value follows its label
  // by 8 pixels: 50 + 90 + 8 = 148.
  const std::vector<Case> cases = {
      {"centred line", line_row("c300", false, true), 50, 1140, "c300", 470, 24, false, BLACK},
      {"centred line too wide", line_row("wide", true, true), 50, 1140, "wide", 50, 26, true,
       BLACK},
      {"odd pixel falls right", line_row("c50", false, true), 50, 101, "c50", 75, 24, false,
       BLACK},
      {"left line", line_row("c300", true, false), 50, 1140, "c300", 50, 26, true, BLACK},
      {"utitle", utitle_row("title"), 50, 1140, "title", 470, 28, true, kTheme},
      {"header_name", header_name_row("Shop"), 50, 1140, "Shop", 50, 32, true, kTheme},
      {"labeled_line label", labeled_line_row("Label:", "value"), 50, 1140, "Label:", 50, 24,
       true, BLACK},
      {"labeled_line value", labeled_line_row("Label:", "value"), 50, 1140, "value", 148, 24,
       false, BLACK},
      {"kv value right-aligned", kv_row("k", "v200"), 50, 1140, "v200", 990, 24, false, BLACK},
      {"kv with fill", kv_row("Due", "v200", true, DUE_COLOR), 50, 1140, "Due", 50, 26, true,
       DUE_COLOR},
      {"kv value wider than row", kv_row("k", "wide"), 50, 1140, "wide", 49, 24, false, BLACK},
      {"bullet text", bullet_row("point"), 50, 1140, "point", 62, 20, false, BLACK},
      {"cols3 particular", cols3_row("1", "Freight", "a150"), 64, 1112, "Freight", 149, 24,
       false, BLACK},
      {"cols3 amount", cols3_row("1", "Freight", "a150", true), 64, 1112, "a150", 64 + 962, 26,
       true, BLACK},
      {"cols4 method", cols4_row("d", "cash", "a100", "n"), 50, 700, "cash", 220, 24, false,
       BLACK},
      {"cols4 amount", cols4_row("d", "cash", "a100", "n"), 50, 700, "a100", 410, 24, false,
       BLACK},
      {"cols4 note", cols4_row("d", "cash", "a100", "note"), 50, 700, "note", 530, 24, false,
       BLACK},
  };
  for (const Case& c : cases) {
    // find returns the first match, and texts recur between cases: "c300" is drawn at 470 and
    // later at 50, so old calls would hide the new one.
    text.calls.clear();
    paint(c.row, c.x, 20, c.width);
    const DrawCall* call = text.find(c.text);
    ASSERT_NE(call, nullptr) << c.what;
    EXPECT_EQ(call->x, c.want_x) << c.what;
    EXPECT_EQ(call->y, 20) << c.what;
    EXPECT_EQ(call->size, c.size) << c.what;
    EXPECT_EQ(call->bold, c.bold) << c.what;
    EXPECT_EQ(call->fill, c.fill) << c.what;
  }
}

TEST_F(DrawBlockTest, UtitleUnderlineAndBulletDot) {
  text.widths = {{"title", 300}};
  paint(utitle_row("title"), 50, 0, 1140);
  // The underline runs under the text alone, 34 pixels below the row's top, from 470 to 470 + 300
  // with both ends painted.
  EXPECT_EQ(at(470, 34), kTheme);
  EXPECT_EQ(at(770, 34), kTheme);
  EXPECT_EQ(at(771, 34), WHITE);
  EXPECT_EQ(at(469, 34), WHITE);

  paint(bullet_row("x"), 50, 200, 1140, kTheme);
  EXPECT_EQ(at(52, 210), BLACK);  // centre of the dot, always black
  for (int y = 195; y < 225; ++y) {
    // The scan stops before x 62, where the bullet's text starts and the fake service leaves its
    // own pixel. Whatever else is painted must lie in the 5 x 5 square around (52, 210).
    for (int x = 40; x < 62; ++x) {
      if (at(x, y) == WHITE) continue;
      EXPECT_TRUE(x >= 50 && x <= 54 && y >= 208 && y <= 212) << x << "," << y;
    }
  }
}

TEST_F(DrawBlockTest, ContainersStackTheirRows) {
  // two_col: left at x 50 width 130, right at x 200 width 990, both from y.
  text.widths = {{"L", 0}};
  // The right column starts at 50 + 130 + 20 = 200 and gets the remaining 1140 - 150 = 990. "L2"
  // is one line height of 34 below 10, and "Rv", measuring 0, sits exactly on the right edge at
  // 1190.
  paint(two_col_row({line_row("L1"), line_row("L2")}, {kv_row("R", "Rv")}, 130, 20), 50, 10,
        1140);
  EXPECT_EQ(text.find("L1")->x, 50);
  EXPECT_EQ(text.find("L2")->y, 44);
  EXPECT_EQ(text.find("R")->x, 200);
  EXPECT_EQ(text.find("R")->y, 10);
  EXPECT_EQ(text.find("Rv")->x, 200 + 990);

  // box: border corners, rows at x 64 width 1112 from y + 14; a bg_block band inside it.
  text.calls.clear();
  const Color band{235, 235, 235};
  paint(box_row({cols3_row("s1", "p", "a"), cols3_row("s2", "p", "a"),
                 bg_block_row({cols4_row("d3", "m", "a", "n")}, band)},
                14),
        50, 100, 1140);
  // Three rows of 34 and two paddings of 14 make the box 130 high, so its last painted row is 229;
  // its last column is 50 + 1140 - 1 = 1189.
  for (const auto& [x, y] : {std::pair{50, 100}, {1189, 100}, {50, 229}, {1189, 229}}) {
    EXPECT_EQ(at(x, y), kTheme) << x << "," << y;
  }
  EXPECT_EQ(at(1190, 100), WHITE);
  EXPECT_EQ(at(50, 230), WHITE);
  EXPECT_EQ(text.find("s1")->x, 64);
  EXPECT_EQ(text.find("s1")->y, 114);
  EXPECT_EQ(text.find("s2")->y, 148);
  EXPECT_EQ(text.find("d3")->y, 182);
  EXPECT_EQ(at(65, 183), band);  // band from (64, 182) to (1175, 215)
  EXPECT_EQ(at(1175, 215), band);
  EXPECT_EQ(at(1176, 200), WHITE);
  EXPECT_EQ(at(600, 216), WHITE);
}

TEST_F(DrawBlockTest, DefaultThemeIsBlackAndEmptyRowsDrawNothing) {
  const RowPtr row = box_row({rule_row()}, 4);
  // Called directly rather than through paint, which would pass kTheme, so that the default colour
  // applies.
  _draw_block(page, draw, text, *row, 10, 10, 100, cache);
  EXPECT_EQ(at(10, 10), BLACK);
  EXPECT_EQ(at(14, 22), BLACK);  // rule at y + 4 + 8

  raster::Image before = page;
  // An unknown kind, a blank spacer, an empty or unset path and a file that doesn't exist are all
  // skipped quietly. The kind "kv" is known but comes here without its contents, so it throws
  // below.
  for (const RowPtr& nothing : {spacer_row(30), logo_row(""), signature_row(std::nullopt),
                                unknown_row("Line"), logo_row("/no/such/file.png")}) {
    paint(nothing, 300, 300, 500);
  }
  EXPECT_EQ(page, before);
  EXPECT_TRUE(text.calls.empty());
  EXPECT_THROW(paint(unknown_row("kv"), 0, 0, 100), MalformedRowError);
}

TEST_F(DrawBlockTest, LogosAreScaledAndBlendedThroughAlpha) {
  testing_support::TempDir dir;
  // 260 x 100: left half opaque red, right half transparent.
  const auto path = testing_support::make_image(
      dir.path(), "logo.png", "-size 260x100 xc:none -fill red -draw 'rectangle 0,0 129,99'",
      "PNG32");
  // Fitting 260 x 100 into a width of 130 halves it to 130 x 50, so the red half covers x 50 to
  // 114 and the last picture row is y 69.
  paint(logo_row(path.string()), 50, 20, 130);
  EXPECT_EQ(at(51, 21), (Color{255, 0, 0}));
  EXPECT_EQ(at(50 + 60, 20 + 49), (Color{255, 0, 0}));
  EXPECT_EQ(at(50 + 64, 20 + 50), WHITE);  // below the 130 x 50 image
  EXPECT_EQ(at(50 + 120, 30), WHITE);       // transparent half leaves the page
  const auto small = testing_support::make_png(dir.path(), "small.png", 100, 50);
  // The available width of 1140 doesn't enlarge the picture: its last pixel is (599, 249), and its
  // neighbours to the right and below stay white.
  paint(logo_row(small.string()), 500, 200, 1140);
  EXPECT_EQ(at(599, 249), (Color{255, 0, 0}));  // kept at 100 x 50
  EXPECT_EQ(at(600, 249), WHITE);
  EXPECT_EQ(at(599, 250), WHITE);
}

}  // namespace
}  // namespace app::printing
