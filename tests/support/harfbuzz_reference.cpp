/*
 * Shapes a text with HarfBuzz alone and reduces the outcome to a total advance, a glyph list and
 * the positions where clusters start, for comparison with another renderer. printing_face() picks
 * a font file that harfbuzz() can be given. Nothing is kept between calls, so each one loads the
 * font again.
 */
#include "support/harfbuzz_reference.h"

#include <hb.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "app/platform/fonts.h"

namespace testing_support {

std::string printing_face(bool bold) {
  for (const auto& c : app::platform::linux_bengali_font_candidates()) {
    // The regular file decides whether a candidate counts as installed, for bold too; a candidate
    // without a bold path answers with its regular face.
    if (!std::filesystem::exists(c.path)) continue;
    return bold && !c.bold_path.empty() ? c.bold_path : c.path;
  }
  return {};
}

HbResult harfbuzz(const std::string& file, const std::string& text, int pixels) {
  // Each HarfBuzz object is released by its own destroy function, in reverse order of creation.
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
      hb_blob_create_from_file(file.c_str()), hb_blob_destroy);
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face(hb_face_create(blob.get(), 0),
                                                               hb_face_destroy);
  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font(hb_font_create(face.get()),
                                                               hb_font_destroy);
  // Makes positions come out in 1/64 px: at 20 px the scale is 1280, and an advance of 640 means
  // 10 px.
  hb_font_set_scale(font.get(), pixels * 64, pixels * 64);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buf(hb_buffer_create(),
                                                                  hb_buffer_destroy);
  hb_buffer_add_utf8(buf.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  // Derives direction, script and language from the text, so it has to follow the adding of the
  // text and precede the shaping.
  hb_buffer_guess_segment_properties(buf.get());
  hb_shape(font.get(), buf.get(), nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.get(), &n);
  HbResult r;
  long long chars = 0;  // code points before byte `counted` (clusters never go back)
  unsigned counted = 0;
  for (unsigned i = 0; i < n; ++i) {
    r.width26 += pos[i].x_advance;
    r.glyphs.push_back(info[i].codepoint);
    // ZWJ and ZWNJ stay with the cluster before them.
    const std::string_view at = std::string_view(text).substr(info[i].cluster);
    if (i > 0 && (at.starts_with("\u200c") || at.starts_with("\u200d"))) continue;
    // Cluster values are byte offsets, as the text was added as UTF-8. Counting the bytes that are
    // not continuation bytes turns them into code points: with two three-byte letters, the cluster
    // at byte 3 becomes position 1.
    for (; counted < info[i].cluster; ++counted) chars += (text[counted] & 0xC0) != 0x80;
    // Several glyphs of one cluster insert the same position, which the set keeps once.
    r.cluster_starts.insert(chars);
  }
  return r;
}

bool hb_is_mark_or_joiner(char32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return false;
  }
}

}  // namespace testing_support
