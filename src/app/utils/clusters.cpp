#include "app/utils/clusters.h"

namespace app::clusters {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Code points that never start a cluster. The same table as ::tk::ClusterJoin in our Tk's
// script library (third_party/tk/cluster-editing.patch, tk.tcl).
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

}  // namespace

bool joins_previous(char32_t cp) {
  for (const Range& r : kJoining) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

namespace {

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

}  // namespace

bool is_boundary(const std::u32string& chars, std::size_t n) {
  if (n == 0 || n >= chars.size()) return true;
  const char32_t c = chars[n];
  if (joins_previous(c)) return false;
  if (c < 0x0900 || c > 0x0DFF) return true;
  return !joins_conjunct(c, chars[n - 1], n >= 2 ? chars[n - 2] : ~char32_t{0});
}

std::size_t boundary_at_or_below(const std::u32string& chars, std::size_t n) {
  while (n > 0 && !is_boundary(chars, n)) --n;
  return n;
}

std::size_t boundary_at_or_above(const std::u32string& chars, std::size_t n) {
  while (n < chars.size() && !is_boundary(chars, n)) ++n;
  return n;
}

}  // namespace app::clusters
