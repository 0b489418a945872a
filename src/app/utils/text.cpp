/*
 * Handles UTF-8 text by code point: decoding, slicing, classifying characters, and preparing text
 * for fields, paper and short messages. Nearly all of it rests on next_code_point, which moves a
 * byte index forward and yields U+FFFD for bad input, so loops over damaged text still end. Text
 * for paper and fields passes through next_paper_piece, which sorts characters into printed ones,
 * line breaks and dropped ones; callers then decide what a break becomes. Apart from a locale
 * object created once for lower-casing, no state is kept between calls.
 */
#include "app/utils/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

namespace app::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Rejects overlongs, surrogates and values above U+10FFFF, consuming one byte for each invalid
// sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The caller must ensure i < s.size(); the byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // extra is the number of continuation bytes and min the smallest value that needs this length.
  // The bytes C0 80 decode to 0, below 0x80, and are refused as overlong.
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
  // stops here before any read past it.
  if (i + extra >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Moving one byte only lets the following bytes be judged afresh: E2 82 41 gives U+FFFD
      // twice and then "A", so the valid letter is not swallowed.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

// Applies the same rules as next_code_point but reports failure directly. Looking for U+FFFD in
// decoded text would not do, because that character may itself be validly present. Empty text is
// valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by sequence length; lengths 2 to 4 reach it, since ASCII bytes have already been
    // passed over.
    const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  // Each code point consumes at least one byte, so the byte count is enough room.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out.push_back(next_code_point(utf8, i));
  return out;
}

// Expects a valid code point and does not check it. U+09F3, the taka sign, takes the three-byte
// branch and becomes E0 A7 B3.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

// An invalid byte counts as one, in step with decode and slice.
std::size_t length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++n) next_code_point(utf8, i);
  return n;
}

// Takes the half-open range [start, end) in code points and copies the original bytes. With "৳50",
// start 1 and end 3 select bytes 3 to 5, "50". An end beyond the text means up to its end; a start
// beyond it, or not before end, gives an empty string.
std::string slice(std::string_view utf8, std::size_t start, std::size_t end) {
  std::size_t i = 0;
  std::size_t index = 0;
  std::size_t byte_start = utf8.size();
  std::size_t byte_end = utf8.size();
  while (i < utf8.size()) {
    if (index == start) byte_start = i;
    if (index == end) {
      byte_end = i;
      break;
    }
    next_code_point(utf8, i);
    ++index;
  }
  if (byte_start >= byte_end) return {};
  return std::string(utf8.substr(byte_start, byte_end - byte_start));
}

// Includes the no-break space and the separators 0x1C to 0x1F, but not zero-width characters;
// those are found by is_default_ignorable.
bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string strip(std::string_view utf8) {
  const std::u32string cps = decode(utf8);
  std::size_t b = 0;
  std::size_t e = cps.size();
  while (b < e && is_space(cps[b])) ++b;
  while (e > b && is_space(cps[e - 1])) --e;
  // Re-slice the original bytes so invalid sequences inside are kept as they were.
  if (b == 0 && e == cps.size()) return std::string(utf8);
  // Code-point indexes from decode fit slice because both step with next_code_point. Text that is
  // all blanks arrives with b == e and gives an empty string.
  return slice(utf8, b, e);
}

std::optional<std::string> null_if_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Gives 0 to 9, or -1 for anything else. A digit's value is its distance from its run's zero:
// U+09EB lies 5 after U+09E6. The mathematical runs are adjacent, hence the remainder by 10.
int decimal_value(char32_t cp) {
  // First code point of each run of ten Nd digits (Unicode 14).
  static constexpr std::array<char32_t, 62> kZeros = {
      0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,
      0x0BE6,  0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,
      0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,
      0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,
      0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450,
      0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0,
      0x16A60, 0x16AC0, 0x16B50, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0, 0x16A60};
  // Mathematical digits: five runs of ten.
  if (cp >= 0x1D7CE && cp <= 0x1D7FF) return static_cast<int>((cp - 0x1D7CE) % 10);
  for (const char32_t zero : kZeros) {
    if (cp >= zero && cp < zero + 10) return static_cast<int>(cp - zero);
  }
  return -1;
}

bool is_decimal_digit(char32_t cp) { return decimal_value(cp) >= 0; }

// Changes A to Z alone; bytes of multi-byte characters are all 0x80 or above and stay as they are.
std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  // The C library's Unicode tables, read through a locale object of our own: the process
  // locale stays whatever it is, and no ICU is needed.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Without that locale only ASCII letters are lowered, and invalid bytes are kept, whereas the
  // path below turns them into U+FFFD.
  if (utf8 == static_cast<locale_t>(0)) return to_lower_ascii(text);
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : decode(text)) {
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
    } else {
      // Maps one code point to one, so lower-case forms that need several characters are not
      // produced; the byte length may still change.
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)));
    }
  }
  return out;
}

// Expects a bare file name, since directory separators are not looked at. "a.tar.gz" gives ".gz";
// a leading dot alone (".profile") or a trailing dot ("name.") gives no suffix.
std::string file_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot));
}

// Stem and suffix joined always give the name back, so ".profile" is all stem.
std::string file_stem(std::string_view name) {
  const std::string suffix = file_suffix(name);
  return std::string(name.substr(0, name.size() - suffix.size()));
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool splits_lines(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': case U'\v': case U'\f': case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// Line breaks and tabs must be tested before is_control, which is also true for most breaks and
// for the tab and would drop them. Needs i < utf8.size(), and moves i past the whole piece.
PaperPiece next_paper_piece(std::string_view utf8, std::size_t& i) {
  const char32_t cp = next_code_point(utf8, i);
  if (splits_lines(cp)) {
    if (cp == U'\r' && i < utf8.size() && utf8[i] == '\n') ++i;  // CR LF is one break
    return {PaperPiece::LineBreak, cp};
  }
  if (cp == U'\t') return {PaperPiece::Printed, U' '};
  if (is_control(cp)) return {PaperPiece::Nothing, cp};
  return {PaperPiece::Printed, cp};
}

namespace {

// One pass over `utf8` that stops once `max_code_points` are written: a line break is a blank
// (`breaks_blank`) or nothing.
std::string to_paper(std::string_view utf8, std::size_t max_code_points, bool breaks_blank) {
  std::string out;
  std::size_t written = 0;
  // The limit counts code points written, so dropped characters do not use it up.
  for (std::size_t i = 0; i < utf8.size() && written < max_code_points;) {
    const PaperPiece piece = next_paper_piece(utf8, i);
    if (piece.kind == PaperPiece::Nothing || (piece.kind == PaperPiece::LineBreak && !breaks_blank)) continue;
    append_utf8(out, piece.kind == PaperPiece::LineBreak ? U' ' : piece.cp);
    ++written;
  }
  return out;
}

}  // namespace

std::string safe_field_text(std::string_view utf8, FieldLines lines) {
  const bool several = lines == FieldLines::Several;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // Looked at before the call, because next_paper_piece moves i on and reports a tab as a blank.
    const bool tab = utf8[i] == '\t';
    const PaperPiece piece = next_paper_piece(utf8, i);
    if (piece.kind == PaperPiece::LineBreak) {
      // Every kind of break becomes a plain LF in a field of several lines, with CR LF giving just
      // one.
      out.push_back(several ? '\n' : ' ');
    } else if (piece.kind == PaperPiece::Printed) {
      append_utf8(out, tab && several ? U'\t' : piece.cp);
    }
  }
  return out;
}

std::string paper_text(std::string_view utf8, std::size_t max_code_points) {
  return to_paper(utf8, max_code_points, true);
}

// Drops line breaks where paper_text leaves a blank: "A\nB" gives "AB" here and "A B" there.
std::string paper_word(std::string_view utf8, std::size_t max_code_points) {
  return to_paper(utf8, max_code_points, false);
}

std::string one_line(std::string_view utf8) {
  // Text made up of blanks and invisible characters gives an empty string, not a row of blanks.
  if (prints_nothing(utf8)) return {};
  return paper_text(utf8);
}

// The pieces are views into utf8, so its buffer must outlive them. There is one piece more than
// there are breaks: "a\r\n" gives "a" and an empty piece, and empty text gives one empty piece.
std::vector<std::string_view> split_lines(std::string_view utf8) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    if (next_paper_piece(utf8, i).kind != PaperPiece::LineBreak) continue;
    lines.push_back(utf8.substr(start, at - start));
    // i is already past the break, including the LF of a CR LF pair, so neither character ends up
    // in a line.
    start = i;
  }
  lines.push_back(utf8.substr(start));
  return lines;
}

// Covers characters such as the zero width space U+200B, which neither is_space nor is_control
// recognises.
bool is_default_ignorable(char32_t cp) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  // Unicode 15's Default_Ignorable_Code_Point.
  static constexpr Range kIgnorable[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& range : kIgnorable) {
    if (cp >= range.first && cp <= range.last) return true;
  }
  return false;
}

bool prints_nothing(char32_t cp) { return is_space(cp) || is_control(cp) || is_default_ignorable(cp); }

// True for empty text. An invalid byte decodes to U+FFFD, which counts as visible.
bool prints_nothing(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    if (!prints_nothing(next_code_point(utf8, i))) return false;
  }
  return true;
}

// Copies text until a limit is met and marks a cut with an ellipsis, which counts towards
// max_chars. With max_chars 4, "abcd" is returned whole and "abcdef" becomes "abc" plus the
// ellipsis. Invalid bytes come out as U+FFFD.
std::string bounded_message(std::string_view text, std::size_t max_chars, std::size_t max_lines) {
  std::string out;
  std::size_t chars = 0;
  std::size_t lines = 1;
  std::size_t cut = 0;  // the length of `out` that leaves room for the ellipsis
  std::size_t i = 0;
  char32_t previous = 0;
  while (i < text.size() && chars < max_chars) {
    std::size_t next = i;
    const char32_t cp = next_code_point(text, next);
    // A new line begins at each line break; the LF of a CR LF pair begins none.
    const bool breaks = splits_lines(cp) && !(cp == '\n' && previous == '\r');
    // Stops before the break is copied, so the ellipsis stays on the last allowed line.
    if (breaks && lines == max_lines) break;
    if (breaks) ++lines;
    append_utf8(out, cp);
    // cut stops growing one code point short of the limit, which keeps a place for the ellipsis.
    if (++chars < max_chars) cut = out.size();
    previous = cp;
    i = next;
  }
  // Everything was copied, so nothing is trimmed, not even trailing blanks.
  if (i >= text.size()) return out;
  // A stop at the line limit has chars below max_chars and so already has room; only a full
  // message gives up its last character.
  if (chars == max_chars) out.resize(cut);
  // No blank or line break (each is_space) just before the ellipsis.
  while (!out.empty()) {
    std::size_t start = out.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
    // start is now the first byte of the last code point, because continuation bytes (10xxxxxx)
    // were stepped over; removing from there never splits a character.
    std::size_t at = start;
    if (!is_space(next_code_point(out, at))) break;
    out.resize(start);
  }
  return out + "\u2026";
}

}  // namespace app::text
