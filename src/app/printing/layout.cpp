/*
 * Computes row heights by recursion: _block_height picks a height by the row's type, and
 * containers hand their children to rows_height, which calls back for each child at its narrower
 * or equal width. Image rows take their size from the ImageCache, so _collect_images has to run
 * first; a logo missing from it measures 0.
 */
#include "app/printing/layout.h"

#include <algorithm>
#include <string>

#include "app/printing/constants.h"

namespace app::printing {

namespace {

int image_row_height(const PrintRow& row, int width, int max_height,
                     const ImageCache& image_cache) {
  const PrintImage* img = cached_image(image_cache, row);
  if (img == nullptr) return 0;
  // A 600 x 300 logo in a wide column fits at a height of 109 and, with the extra 12, takes 121.
  return fitted_size(img->width, img->height, width, max_height).height +
         IMAGE_ROW_EXTRA_HEIGHT;
}

bool is_container_kind(std::string_view kind) {
  return kind == "two_col" || kind == "box" || kind == "bg_block";
}

}  // namespace

int _block_height(const RowPtr& row, int width, const ImageCache& image_cache) {
  // Checked before the dereference. Children of containers come through here as well, so one null
  // row at any depth fails the whole measurement.
  if (!row) throw MalformedRowError("malformed document: empty row");
  return _block_height(*row, width, image_cache);
}

int rows_height(const RowList& rows, int width, const ImageCache& image_cache) {
  int total = 0;
  for (const RowPtr& row : rows) total += _block_height(row, width, image_cache);
  return total;
}

int _block_height(const PrintRow& row, int width, const ImageCache& image_cache) {
  if (row.as<LogoRow>()) return image_row_height(row, width, IMG_MAX_HEIGHT, image_cache);
  if (row.as<SignatureRow>()) {
    return image_row_height(row, width, SIGNATURE_MAX_HEIGHT, image_cache);
  }
  if (row.as<RuleRow>()) return RULE_HEIGHT;
  if (const auto* spacer = row.as<SpacerRow>()) return spacer->height;
  if (row.as<UTitleRow>()) return TITLE_HEIGHT;
  if (row.as<HeaderNameRow>()) return HEADER_LINE_HEIGHT;
  if (row.as<BulletRow>()) return BULLET_LINE_HEIGHT;
  if (const auto* two = row.as<TwoColRow>()) {
    // With a width of 1140, a left column of 600 and a gap of 40, the right one gets 500. The
    // columns stand side by side, so the taller sets the height.
    const int right_width = width - two->left_width - two->gap;
    return std::max(rows_height(two->left_rows, two->left_width, image_cache),
                    rows_height(two->right_rows, right_width, image_cache));
  }
  if (const auto* box = row.as<BoxRow>()) {
    // Padding counts on both sides: at width 500 and padding 10 the children are measured at 480
    // and 20 is added, even for an empty box.
    return rows_height(box->inner_rows, width - 2 * box->padding, image_cache) +
           2 * box->padding;
  }
  if (const auto* band = row.as<BgBlockRow>()) {
    return rows_height(band->inner_rows, width, image_cache);
  }
  if (const auto* unknown = row.as<UnknownRow>()) {
    const std::string_view kind = unknown->kind;
    if (kind == "rule") return RULE_HEIGHT;                // a rule has no fields to lack
    if (kind == "logo" || kind == "signature") return 0;  // no image is cached for it
    // These heights depend on fields an UnknownRow does not carry, so a fallback height would be a
    // guess.
    if (kind == "spacer" || is_container_kind(kind)) {
      throw MalformedRowError("malformed document: a \"" + unknown->kind +
                              "\" row without its fields");
    }
  }
  // "line", "labeled_line", "kv", "cols3", "cols4" and every unknown kind.
  return LINE_HEIGHT;
}

}  // namespace app::printing
