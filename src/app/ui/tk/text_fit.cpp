#include "app/ui/tk/text_fit.h"

#include <algorithm>
#include <string_view>

#include "app/ui/tk/interp.h"
#include "app/utils/clusters.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

using clusters::boundary_at_or_above;
using clusters::boundary_at_or_below;

std::string head(const std::u32string& chars, std::size_t n) {
  return text::encode(std::u32string_view(chars).substr(0, n));
}

}  // namespace

std::string clip_text(const std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return text;  // bytes bound code points
  const std::u32string chars = text::decode(text);
  if (chars.size() <= max_chars) return text;
  return head(chars, boundary_at_or_below(chars, max_chars == 0 ? 0 : max_chars - 1)) + kEllipsis;
}

std::string clip_middle(const std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return text;
  const std::u32string chars = text::decode(text);
  if (chars.size() <= max_chars) return text;
  if (max_chars < 2) return clip_text(text, max_chars);
  const std::size_t keep = max_chars - 1;
  const std::size_t front = boundary_at_or_below(chars, keep - keep / 3);
  const std::size_t back_start = boundary_at_or_above(chars, chars.size() - keep / 3);
  return head(chars, front) + kEllipsis + text::encode(std::u32string_view(chars).substr(back_start));
}

std::string clip_message(const std::string& text) {
  constexpr std::size_t kLineChars = 300;
  constexpr std::size_t kMaxLines = 25;
  std::string out;
  std::size_t lines = 0;
  // A line ends at each line break (text::split_lines; a CR LF pair is one), shown as a line feed.
  for (const std::string_view line : text::split_lines(text)) {
    if (lines == kMaxLines) {
      out += '\n';
      out += kEllipsis;
      break;
    }
    if (lines > 0) out += '\n';
    out += clip_middle(std::string(line), kLineChars);
    ++lines;
  }
  return out;
}

std::string fit_width(const std::string& text, int max_width,
                      const std::function<int(const std::string&)>& width_of) {
  // A text far longer than the room is not measured whole (Tk would lay out all of it).
  const bool may_fit = text.size() <= static_cast<std::size_t>(std::max(max_width, 0)) * 16;
  if (may_fit && width_of(text) <= max_width) return text;
  const std::u32string chars = text::decode(text);
  // Binary search for the longest fitting head: lo always fits (or is 0), hi never does.
  std::size_t lo = 0;
  std::size_t hi = std::min(chars.size(), static_cast<std::size_t>(std::max(max_width, 0)) + 1);
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (width_of(head(chars, mid) + kEllipsis) <= max_width) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return head(chars, boundary_at_or_below(chars, lo)) + kEllipsis;
}

std::string wrap_at_breaks(const std::string& text, int max_width,
                           const std::function<int(const std::string&)>& width_of) {
  const std::string clipped = clip_text(text);
  std::string out;
  std::string line;
  // A part ends after a space or a path separator; a line that would grow too wide ends before it.
  const auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty() && width_of(line + part) > max_width) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + '\n';
      line.clear();
    }
    line += part;
  };
  std::string part;
  for (std::size_t i = 0; i < clipped.size();) {
    const std::size_t at = i;
    const text::PaperPiece piece = text::next_paper_piece(clipped, i);
    // Each line break of the text (a CR LF pair one) ends its line, as a line feed.
    if (piece.kind == text::PaperPiece::LineBreak) {
      add(part);
      part.clear();
      out += line + '\n';
      line.clear();
      continue;
    }
    part.append(clipped, at, i - at);
    if (clipped[at] == ' ' || clipped[at] == '/' || clipped[at] == '\\') {
      add(part);
      part.clear();
    }
  }
  add(part);
  return out + line;
}

std::string wrap_at_breaks(const std::string& text, const Obj& font, int max_width) {
  return wrap_at_breaks(text, max_width, [&font](const std::string& s) {
    return static_cast<int>(call("font", "measure", font, s).to_int());
  });
}

std::string fit_width(const std::string& text, const Obj& font, int max_width) {
  return fit_width(text, max_width,
                   [&font](const std::string& s) { return static_cast<int>(call("font", "measure", font, s).to_int()); });
}

}  // namespace app::ui::tk
