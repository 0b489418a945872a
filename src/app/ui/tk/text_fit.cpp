#include "app/ui/tk/text_fit.h"

#include <algorithm>

#include "app/ui/tk/interp.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Code points that never start a cluster: the marks of U+0900..U+0DFF (the range Tk shapes),
// the combining blocks, variation selectors, ZWNJ and ZWJ. The same table as ::tk::ClusterJoin
// in our Tk's script library (third_party/tk/cluster-editing.patch, tk.tcl), which moves the
// insertion cursor by this rule.
constexpr Range kJoining[] = {
    {0x0300, 0x036F}, {0x0900, 0x0903}, {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CD}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3}, {0x09FE, 0x09FE}, {0x0A01, 0x0A03},
    {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A51, 0x0A51},
    {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFF}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B44}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B55, 0x0B57},
    {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD},
    {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48},
    {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C62, 0x0C63}, {0x0C81, 0x0C83}, {0x0CBC, 0x0CBC},
    {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6}, {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D03}, {0x0D3B, 0x0D3C}, {0x0D3E, 0x0D44}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D},
    {0x0D57, 0x0D57}, {0x0D62, 0x0D63}, {0x0D81, 0x0D83}, {0x0DCA, 0x0DCA}, {0x0DCF, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200C, 0x200D}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

bool joins_previous(char32_t cp) {
  for (const Range& r : kJoining) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

// Whether consonant `c` joins the cluster before it, given the two code points `p` and `pp`
// before it (U+FFFFFFFF where there are none): after a virama of its own script (Tamil only
// in KSSA, Sinhala only after virama + ZWJ). After virama + ZWJ or ZWNJ a consonant
// starts a cluster of its own (a half form or a visible virama is drawn). As
// ::tk::ClusterConjunct.
bool joins_conjunct(char32_t c, char32_t p, char32_t pp) {
  constexpr char32_t kBlock = ~char32_t{0x7F};
  if (c < 0x0900 || c > 0x0DFF || (c & kBlock) != (p & kBlock)) {
    return c >= 0x0D9A && c <= 0x0DC6 && p == 0x200D && pp == 0x0DCA;
  }
  if (c >= 0x0B80 && c < 0x0C00) {
    return c == 0x0BB7 && p == 0x0BCD && pp == 0x0B95;
  }
  if (c >= 0x0D80 || !((p & 0x7F) == 0x4D || p == 0x0D3B || p == 0x0D3C)) return false;
  const char32_t off = c & 0x7F;
  return (off >= 0x15 && off <= 0x39) || (off >= 0x58 && off <= 0x5F && c < 0x0D00) ||
         (c >= 0x0978 && c <= 0x097F) || c == 0x09F0 || c == 0x09F1 || c == 0x0B71;
}

// Whether a cut after the first `n` code points keeps every cluster whole (as
// ::tk::ClusterBoundary).
bool cluster_boundary(const std::u32string& chars, std::size_t n) {
  if (n == 0 || n >= chars.size()) return true;
  const char32_t c = chars[n];
  if (joins_previous(c)) return false;
  if (c < 0x0900 || c > 0x0DFF) return true;
  return !joins_conjunct(c, chars[n - 1], n >= 2 ? chars[n - 2] : ~char32_t{0});
}

// The largest cluster boundary at or below `n`.
std::size_t boundary_at_or_below(const std::u32string& chars, std::size_t n) {
  while (n > 0 && !cluster_boundary(chars, n)) --n;
  return n;
}

std::string head(const std::u32string& chars, std::size_t n) {
  return text::encode(std::u32string_view(chars).substr(0, n));
}

// The smallest cluster boundary at or above `n`.
std::size_t boundary_at_or_above(const std::u32string& chars, std::size_t n) {
  while (n < chars.size() && !cluster_boundary(chars, n)) ++n;
  return n;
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
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (lines == kMaxLines) {
      out += '\n';
      out += kEllipsis;
      break;
    }
    if (lines > 0) out += '\n';
    out += clip_middle(line, kLineChars);
    ++lines;
    if (end == std::string::npos) break;
    start = end + 1;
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
  std::size_t start = 0;
  while (start < clipped.size()) {
    std::size_t end = clipped.find_first_of(" /\\\n", start);
    end = end == std::string::npos ? clipped.size() : end + 1;
    const std::string part = clipped.substr(start, end - start);
    start = end;
    if (!line.empty() && width_of(line + part) > max_width) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + '\n';
      line.clear();
    }
    line += part;
    if (line.back() == '\n') {
      out += line;
      line.clear();
    }
  }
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
