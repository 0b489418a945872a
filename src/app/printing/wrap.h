#pragma once
// Breaking a text that is wider than its column into lines that fit, for the document
// builders: the row model stays one line per row, and an over-long text becomes several rows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app::printing {

// Space kept between a wrapped text and the column to its right.
inline constexpr int COLUMN_GAP = 20;

// Width in pixels of a text, as the row drawer will draw it.
using MeasureFn = std::function<int(std::string_view)>;

// The lines of `text` (one line, UTF-8) that each fit `max_width`: broken at spaces (the space
// at a break is dropped), and a word wider than the column broken between grapheme clusters.
// A text that fits, an empty text and a max_width below 1 give the text itself as one line;
// a cluster wider than the column stands on a line of its own.
std::vector<std::string> wrap_text(std::string_view text, int max_width, const MeasureFn& measure);

class TextService;
// A MeasureFn over the service at the size the row drawer uses for that weight.
MeasureFn measure_with(TextService& text, bool bold);

// The i-th of `lines`, or "" past the end (continuation rows of a wrapped table row).
std::string line_at(const std::vector<std::string>& lines, std::size_t i);

}  // namespace app::printing
