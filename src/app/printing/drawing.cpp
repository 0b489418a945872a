/*
 * Paints rows onto a page by choosing a branch for each row's concrete type. Both entry points
 * pack their arguments into one context and hand over to a pair of functions that call each other:
 * one stacks a list downwards, the other paints a single row and returns to the first for the rows
 * nested in columns, boxes and bands. Nothing here stores a position between calls; the next row's
 * place is the current one plus the measured height.
 */
#include "app/printing/drawing.h"

#include <algorithm>
#include <string>

#include "app/printing/constants.h"
#include "app/printing/layout.h"

namespace app::printing {

namespace {

// Borrows everything by reference for the length of one entry call, so it must not outlive the
// caller's image, draw object or cache. Nested rows share it, and with it one theme colour.
struct Ctx {
  raster::Image& img;
  raster::Draw& draw;
  TextService& text;
  const ImageCache& cache;
  Color theme;
};

void draw_rows(Ctx& ctx, const RowList& rows, int x, int y, int width);

void draw_row(Ctx& ctx, const PrintRow& row, int x, int y, int width);

int bold_size(bool bold) { return bold ? BOLD_SIZE : TEXT_SIZE; }

// When scaling yields no image nothing is painted, yet the rows below keep their places, because
// draw_rows takes its step from _block_height and not from what was drawn here.
void draw_image_row(Ctx& ctx, const PrintRow& row, int x, int y, int width, int max_height) {
  const auto scaled = _scaled_image(cached_image(ctx.cache, row), width, max_height);
  if (scaled) raster::paste_over(ctx.img, *scaled, x, y);
}

void draw_rows(Ctx& ctx, const RowList& rows, int x, int y, int width) {
  int yy = y;
  for (const RowPtr& r : rows) {
    // Checked just before the row is used, so the rows above a null one are already on the image
    // when this throws.
    if (!r) throw MalformedRowError("malformed document: empty row");
    draw_row(ctx, *r, x, yy, width);
    // Measured with the same width the row was drawn with; another width would put the rows below
    // out of step with this one.
    yy += _block_height(*r, width, ctx.cache);
  }
}

// Kinds that cannot be drawn without their fields. draw_row asks this about an UnknownRow only, to
// tell a known kind that lacks its data, which is an error, from a foreign kind, which is skipped.
bool reads_fields(std::string_view kind) {
  static constexpr std::string_view kinds[] = {"line", "labeled_line", "utitle", "header_name",
                                               "kv", "bullet", "cols3", "cols4", "two_col",
                                               "box", "bg_block"};
  return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

void draw_row(Ctx& ctx, const PrintRow& row, int x, int y, int width) {
  TextService& t = ctx.text;
  if (row.as<LogoRow>()) {
    draw_image_row(ctx, row, x, y, width, IMG_MAX_HEIGHT);
  } else if (row.as<SignatureRow>()) {
    draw_image_row(ctx, row, x, y, width, SIGNATURE_MAX_HEIGHT);
  } else if (row.as<RuleRow>() || row.kind() == "rule") {  // a rule has no fields to lack
    const int mid_y = y + RULE_HEIGHT / 2;
    ctx.draw.line(x, mid_y, x + width, mid_y, ctx.theme);
  } else if (const auto* line = row.as<LineRow>()) {
    const int size = bold_size(line->bold);
    int tx = x;
    if (line->center) {
      const int tw = t.measure_text(line->text, size, line->bold);
      // In a width of 200, text 80 wide starts 60 in; text wider than the row would give a
      // negative offset, so it starts at x and runs over on the right only.
      tx = x + std::max(0, (width - tw) / 2);
    }
    t.draw_text(ctx.img, tx, y, line->text, size, line->bold, BLACK);
  } else if (const auto* labeled = row.as<LabeledLineRow>()) {
    const int advance = t.draw_text(ctx.img, x, y, labeled->label, TEXT_SIZE, true, BLACK);
    // The value follows the label's drawn width plus 8 px, so values of successive rows need not
    // line up.
    t.draw_text(ctx.img, x + advance + 8, y, labeled->value, TEXT_SIZE, false, BLACK);
  } else if (const auto* title = row.as<UTitleRow>()) {
    const int tw = t.measure_text(title->text, TITLE_SIZE, true);
    const int tx = x + std::max(0, (width - tw) / 2);
    t.draw_text(ctx.img, tx, y, title->text, TITLE_SIZE, true, ctx.theme);
    const int underline_y = y + TITLE_SIZE + 6;
    ctx.draw.line(tx, underline_y, tx + tw, underline_y, ctx.theme);
  } else if (const auto* header = row.as<HeaderNameRow>()) {
    t.draw_text(ctx.img, x, y, header->text, HEADER_SIZE, true, ctx.theme);
  } else if (const auto* kv = row.as<KvRow>()) {
    const Color colour = kv->fill.value_or(BLACK);
    const int size = bold_size(kv->bold);
    // Measured with the size and weight used to draw it, which is what makes the value end exactly
    // at x + width.
    const int vw = t.measure_text(kv->value, size, kv->bold);
    t.draw_text(ctx.img, x, y, kv->label, size, kv->bold, colour);
    t.draw_text(ctx.img, x + width - vw, y, kv->value, size, kv->bold, colour);
  } else if (const auto* bullet = row.as<BulletRow>()) {
    const int dot_cy = y + BULLET_TEXT_SIZE / 2;
    ctx.draw.ellipse_filled(x, dot_cy - 2, x + 4, dot_cy + 2, BLACK);
    t.draw_text(ctx.img, x + 12, y, bullet->text, BULLET_TEXT_SIZE, false, BLACK);
  } else if (const auto* c3 = row.as<Cols3Row>()) {
    const int size = bold_size(c3->bold);
    t.draw_text(ctx.img, x, y, c3->sl, size, c3->bold, BLACK);
    t.draw_text(ctx.img, x + COLS3_PARTICULAR_OFFSET, y, c3->particular, size, c3->bold, BLACK);
    const int aw = t.measure_text(c3->amount, size, c3->bold);
    t.draw_text(ctx.img, x + width - aw, y, c3->amount, size, c3->bold, BLACK);
  } else if (const auto* c4 = row.as<Cols4Row>()) {
    const int size = bold_size(c4->bold);
    t.draw_text(ctx.img, x, y, c4->date, size, c4->bold, BLACK);
    t.draw_text(ctx.img, x + PAYMENT_METHOD_OFFSET, y, c4->method, size, c4->bold, BLACK);
    const int aw = t.measure_text(c4->amount, size, c4->bold);
    // The amount ends at a fixed distance from x, whatever the row's width, unlike the Cols3Row
    // amount, which ends at the right edge.
    t.draw_text(ctx.img, x + PAYMENT_AMOUNT_RIGHT - aw, y, c4->amount, size, c4->bold, BLACK);
    t.draw_text(ctx.img, x + PAYMENT_NOTE_OFFSET, y, c4->note, size, c4->bold, BLACK);
  } else if (const auto* two = row.as<TwoColRow>()) {
    draw_rows(ctx, two->left_rows, x, y, two->left_width);
    // Both columns start at the same y and the right one gets what is left: width 700, left 400
    // and gap 20 leave it 280.
    draw_rows(ctx, two->right_rows, x + two->left_width + two->gap, y,
              width - two->left_width - two->gap);
  } else if (const auto* box = row.as<BoxRow>()) {
    const int total_h = _block_height(row, width, ctx.cache);
    if (total_h > 0 && width > 0) {
      // The far corner is the last pixel inside the box, hence the - 1: x 10 and width 100 reach
      // 109. An empty size would put that corner before the first, so it draws no border.
      ctx.draw.rectangle_outline(x, y, x + width - 1, y + total_h - 1, ctx.theme);
    }
    draw_rows(ctx, box->inner_rows, x + box->padding, y + box->padding,
              width - 2 * box->padding);
  } else if (const auto* band = row.as<BgBlockRow>()) {
    const int total_h = _block_height(row, width, ctx.cache);
    if (total_h > 0 && width > 0) {
      // The fill goes down before the inner rows; painted after them it would cover their text.
      ctx.draw.rectangle_filled(x, y, x + width - 1, y + total_h - 1, band->fill);
    }
    draw_rows(ctx, band->inner_rows, x, y, width);
  } else if (const auto* unknown = row.as<UnknownRow>(); unknown && reads_fields(unknown->kind)) {
    // Reached by an UnknownRow that bears a listed kind. "rule" never gets here, since its branch
    // above accepts the bare kind name.
    throw MalformedRowError("malformed document: a \"" + unknown->kind +
                            "\" row without its fields");
  }
  // "spacer" and kinds outside the language draw nothing.
}

}  // namespace

void _draw_rows(raster::Image& img, raster::Draw& draw, TextService& text_shaping,
                const RowList& rows, int x, int y, int width, const ImageCache& image_cache,
                Color theme_color) {
  Ctx ctx{img, draw, text_shaping, image_cache, theme_color};
  draw_rows(ctx, rows, x, y, width);
}

void _draw_block(raster::Image& img, raster::Draw& draw, TextService& text_shaping,
                 const PrintRow& row, int x, int y, int width, const ImageCache& image_cache,
                 Color theme_color) {
  Ctx ctx{img, draw, text_shaping, image_cache, theme_color};
  draw_row(ctx, row, x, y, width);
}

}  // namespace app::printing
