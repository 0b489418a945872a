#pragma once
// HarfBuzz run directly on a font file, as the outside check of our Tk's shaping: the face
// printed documents use for Bengali, and the glyphs, advance and cluster starts HarfBuzz gives.

#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The Bengali face printing uses: the first installed candidate, regular or bold ("" if none).
std::string printing_face(bool bold);

struct HbResult {
  long long width26 = 0;               // advance sum, 1/64 px
  std::vector<unsigned> glyphs;        // glyph indices in order
  std::set<long long> cluster_starts;  // in code points; ZWJ and ZWNJ join the cluster before
};

// HarfBuzz's shaping of `text` with `file` at `pixels` px, with its default buffer settings.
HbResult harfbuzz(const std::string& file, const std::string& text, int pixels);

// Whether the code point is a mark (Mn, Mc, Me) or a format character (ZWJ, ZWNJ) by
// HarfBuzz's Unicode data: nothing a text may start with.
bool hb_is_mark_or_joiner(char32_t cp);

}  // namespace testing_support
