#pragma once
// UTF-8 helpers shared by the whole program. Lengths and slices count code points, the way
// users count letters; invalid bytes decode as U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::text {

// Whether the bytes are strict UTF-8: no overlong form, surrogate or code point beyond
// U+10FFFF, nothing cut short.
bool is_valid_utf8(std::string_view utf8);

std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

// Number of code points.
std::size_t length(std::string_view utf8);

// Code points [start, end) clipped to the text, like a slice of a Python str with
// non-negative bounds.
std::string slice(std::string_view utf8, std::size_t start, std::size_t end = std::string_view::npos);

// Python's white-space set (str.isspace / str.strip), which differs from glibc iswspace.
bool is_space(char32_t cp);
std::string strip(std::string_view utf8);
// nullopt for an empty text (stored as NULL), else the text.
std::optional<std::string> null_if_empty(std::string text);

// Decimal digit of any script (Unicode category Nd), as Python's \d and str.isdecimal see it.
bool is_decimal_digit(char32_t cp);
// Its value 0..9, or -1 when `cp` is not such a digit.
int decimal_value(char32_t cp);

std::string to_lower_ascii(std::string_view text);

// Every letter of a script with case in lower case (Unicode simple case mapping: "ÜBERSEE" ->
// "übersee", "ΑΘΉΝΑ" -> "αθήνα", "МОСКВА" -> "москва"); letters without case, digits and
// everything else unchanged. ASCII letters only where the C library has no UTF-8 locale.
std::string to_lower(std::string_view text);

// A message built from outside text (a web-service reply) kept short enough to show anywhere:
// at most `max_chars` code points and `max_lines` lines (a line ends at each line break,
// splits_lines), cut at a code point with "…" (counted in `max_chars`) when anything was left
// out. Invalid UTF-8 becomes U+FFFD. Reads no further
// into `text` than it keeps, so a text of many megabytes costs no more than a short one.
inline constexpr std::size_t MAX_MESSAGE_CHARS = 300;
inline constexpr std::size_t MAX_MESSAGE_LINES = 4;
std::string bounded_message(std::string_view text, std::size_t max_chars = MAX_MESSAGE_CHARS,
                            std::size_t max_lines = MAX_MESSAGE_LINES);

// Text from an input field made safe to store: valid UTF-8 (each invalid sequence becomes
// U+FFFD) holding no NUL and no other control character (Unicode Cc: U+0000-U+001F, U+007F,
// U+0080-U+009F). Each line break (splits_lines: a CR LF pair is one) becomes one line feed
// in a field of several lines and one blank in a one-line field; a tab stays in a field of
// several lines and is a blank in a one-line field. Every other control character is dropped:
// "NUL\0inside" -> "NULinside", "Road 5\vAgrabad" -> "Road 5 Agrabad".
enum class FieldLines { One, Several };
std::string safe_field_text(std::string_view utf8, FieldLines lines = FieldLines::One);

// Decodes the code point at utf8[i] and moves i past it; an invalid sequence gives U+FFFD and
// moves one byte on.
char32_t next_code_point(std::string_view utf8, std::size_t& i);

// Unicode Cc: U+0000-U+001F, U+007F, U+0080-U+009F.
bool is_control(char32_t cp);
// The one set of line breaks, where a text of several lines is split (Python's
// str.splitlines): LF, CR (CR LF is one break), VT, FF, FS, GS, RS, NEL, U+2028, U+2029.
// Saving, paper and the screen all read line breaks through this.
bool splits_lines(char32_t cp);

// One code point of a text as paper and screen read it.
struct PaperPiece {
  enum Kind { Printed, LineBreak, Nothing };
  Kind kind;
  char32_t cp;  // what prints (a tab prints as a blank); for Printed only
};
// The printing rule, read one piece at a time: the code point at utf8[i] is a line break
// (splits_lines; a CR LF pair is one, read whole), one that prints (a tab as one blank), or
// nothing (any other control character). Moves i past what it read. Every reading of a text
// for paper or for a one-line place on screen goes through this.
PaperPiece next_paper_piece(std::string_view utf8, std::size_t& i);

// A text as it goes onto one printed line (a drawn page or a receipt printer): a tab and each
// line break (splits_lines) become one blank, and every other control character (U+0000-U+001F,
// U+007F, U+0080-U+009F) is dropped, so none prints as a missing-glyph box, glues two words
// together or reaches a printer as a command. Invalid UTF-8 becomes U+FFFD. "PQ\tR" -> "PQ R",
// "Road 5\r\nAgrabad" -> "Road 5 Agrabad", "A\x1b@B" -> "A@B". With `max_code_points` it gives
// the first that many code points of that text and reads no further into `utf8` than it needs
// for them. Stored text is never changed through this.
std::string paper_text(std::string_view utf8, std::size_t max_code_points = std::string_view::npos);

// A one-word value as the paper reads it (the shipment mode): control characters and line
// breaks dropped, a tab one blank, so "A\x01ir" and "Air\u0085" read "Air". Reads no further
// than its first `max_code_points` code points need.
std::string paper_word(std::string_view utf8, std::size_t max_code_points = std::string_view::npos);

// A stored text where the screen shows it on one line (a table cell, a header, a profile
// value): as paper_text gives it, so a synced "Plot 7\u2028Sector 3" reads "Plot 7 Sector 3";
// empty for a text that prints nothing (prints_nothing), so " \r\n" shows as an empty text
// does. The stored text stays as it is.
std::string one_line(std::string_view utf8);

// The lines of `utf8`, split at each line break (splits_lines; a CR LF pair is one), the
// breaks left out: "a\r\nb\u2029" -> {"a", "b", ""}. The lines are views into `utf8`.
std::vector<std::string_view> split_lines(std::string_view utf8);

// An invisible character that prints as nothing (Unicode's Default_Ignorable_Code_Point): the
// soft hyphen, the zero-width space, non-joiner and joiner, the direction marks, embeddings,
// overrides and isolates, the word joiner, the byte-order mark, the Hangul fillers, variation
// selectors and tags. Our Tk (third_party/tk) hides exactly this set on screen.
bool is_default_ignorable(char32_t cp);

// Whether `utf8` prints as nothing, on paper and on screen alike: it holds no more than blanks
// (is_space), line breaks, control characters and invisible format characters
// (is_default_ignorable). Such a text is an empty text wherever it is printed or shown:
// "", " \r\n", " \x01\x1b\t", "\u200b" and "\ufeff\u00ad" print nothing.
bool prints_nothing(std::string_view utf8);
// The same for one code point.
bool prints_nothing(char32_t cp);

// Suffix of a file name: from the last dot, unless that dot is the first or the last
// character ("archive.tar.gz" -> ".gz", ".env" -> "", "notes." -> "").
std::string file_suffix(std::string_view name);
// The name without that suffix.
std::string file_stem(std::string_view name);

}  // namespace app::text
