/*
 * Turns receipt text into printer bytes, collected in one string that the caller reads at the end.
 * Each code table pairs a printer table number with an iconv converter, and text is written one
 * character at a time, with a select command put in whenever the current table lacks the
 * character. The current table and the marks on tables already used carry over from one text to
 * the next, so the output for a text depends on what was written before it.
 */
#include "app/printing/escpos.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/utils/text.h"

namespace app::printing {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;
constexpr unsigned char LF = 0x0A;

// iconv_t is a plain pointer type here, so a unique_ptr to void can own the descriptor and close
// it on every path, exceptions included.
struct IconvClose {
  void operator()(void* cd) const {
    if (cd != nullptr) iconv_close(static_cast<iconv_t>(cd));
  }
};
using IconvHandle = std::unique_ptr<void, IconvClose>;

IconvHandle open_converter(const std::string& to_charset) {
  const iconv_t cd = iconv_open(to_charset.c_str(), "UTF-8");
  // iconv_open reports failure as -1, not as null, so this has to be tested before the handle
  // takes ownership; the deleter skips null only.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("The character set " + to_charset + " is not available.");
  }
  return IconvHandle(cd);
}

// Converts all of `utf8`; nullopt when some character has no form in the target set.
std::optional<std::string> convert(void* cd, const std::string& utf8) {
  // Puts the descriptor back in its initial state, as the same one serves many characters and an
  // earlier conversion may have stopped halfway.
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // The second call, without input, writes out whatever the converter still holds back; an error
  // in either one discards the whole result.
  if (iconv(static_cast<iconv_t>(cd), &in_ptr, &in_left, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1) ||
      iconv(static_cast<iconv_t>(cd), nullptr, nullptr, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

bool has_cjk_ideograph(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char32_t cp) { return cp >= 0x4E00 && cp <= 0x9FA5; });
}

}  // namespace

// Defined here, so the header holds only an incomplete type; that is why the destructor is
// defaulted in this file. The cache also keeps failures, as nullopt, so a character the table
// lacks is converted only once.
struct EscPosWriter::Table {
  int number = 0;
  IconvHandle converter;
  std::map<char32_t, std::optional<char>> cache;
  bool used = false;
};

std::string receipt_text(std::string_view utf8) {
  std::string out;
  const std::string printed = text::paper_text(utf8);
  out.reserve(printed.size());
  for (std::size_t i = 0; i < printed.size();) {
    const char32_t cp = text::next_code_point(printed, i);
    if (!text::is_default_ignorable(cp)) text::append_utf8(out, cp);
  }
  return out;
}

const PrinterProfile& default_printer_profile() {
  static const PrinterProfile profile{
      {{0, "CP437"},
       {2, "CP850"},
       {3, "CP860"},
       {4, "CP863"},
       {5, "CP865"},
       {16, "CP1252"},
       {17, "CP866"},
       {18, "CP852"},
       {19, "CP858"}},
      true,
      true};
  return profile;
}

EscPosWriter::EscPosWriter(const PrinterProfile& profile) : profile_(profile) {
  std::vector<CodeTable> sorted = profile.code_tables;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CodeTable& a, const CodeTable& b) { return a.number < b.number; });
  for (const CodeTable& table : sorted) {
    // The converters are opened now, so an unavailable character set throws on construction. The
    // list does not grow afterwards, which keeps current_, a pointer into it, valid.
    tables_.push_back(Table{table.number, open_converter(table.charset), {}, false});
  }
}

EscPosWriter::~EscPosWriter() = default;

void EscPosWriter::raw(std::initializer_list<unsigned char> command) {
  for (const unsigned char b : command) out_.push_back(static_cast<char>(b));
}

void EscPosWriter::set(std::optional<bool> double_size, std::optional<bool> bold_on,
                       std::optional<Align> a) {
  if (double_size) raw({GS, '!', static_cast<unsigned char>(*double_size ? 0x11 : 0x00)});
  if (bold_on) bold(*bold_on);
  if (a) align(*a);
}

void EscPosWriter::bold(bool on) { raw({ESC, 'E', static_cast<unsigned char>(on ? 1 : 0)}); }

void EscPosWriter::align(Align a) { raw({ESC, 'a', static_cast<unsigned char>(a)}); }

// ASCII skips the converter and counts as present in every table. Other characters must convert to
// exactly one byte, or the table is taken not to hold them.
std::optional<char> EscPosWriter::byte_in(Table& t, char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  const auto found = t.cache.find(cp);
  if (found != t.cache.end()) return found->second;
  std::string utf8;
  text::append_utf8(utf8, cp);
  std::optional<char> result;
  const std::optional<std::string> encoded = convert(t.converter.get(), utf8);
  if (encoded && encoded->size() == 1) result = (*encoded)[0];
  t.cache.emplace(cp, result);
  return result;
}

// On a fresh receipt "€" passes over tables 0, 2, 3, 4 and 5 of the default profile, which lack
// it, and takes 16. Null comes back when no table holds the character, or when there are no
// tables.
EscPosWriter::Table* EscPosWriter::find_table_for(char32_t cp) {
  for (Table& t : tables_) {
    if (t.used && byte_in(t, cp)) return &t;
  }
  for (Table& t : tables_) {
    if (byte_in(t, cp)) return &t;
  }
  return nullptr;
}

// The one place that changes tables: the command, the used mark and current_ must move together,
// or later bytes would be read in the wrong table.
void EscPosWriter::select(Table& t) {
  raw({ESC, 't', static_cast<unsigned char>(t.number)});
  t.used = true;
  current_ = &t;
}

void EscPosWriter::text(std::string_view utf8) {
  // Only the writer's own commands reach the printer: a control byte in a text (ESC, GS, DLE,
  // a line feed ...) would be obeyed as one.
  const std::u32string chars = text::decode(receipt_text(utf8));
  if (has_cjk_ideograph(chars)) {
    const IconvHandle gb = open_converter("GB18030");
    const std::optional<std::string> encoded = convert(gb.get(), text::encode(chars));
    if (!encoded) throw std::runtime_error("The text cannot be written in GB18030.");
    // Appended only after the whole text has converted, so a failure adds none of it to the
    // receipt.
    out_ += *encoded;
    return;
  }
  for (char32_t cp : chars) {
    // With no table selected yet even ASCII counts as missing, so a receipt starting with "A"
    // begins 1B 74 00 41 under the default profile.
    std::optional<char> byte = current_ != nullptr ? byte_in(*current_, cp) : std::nullopt;
    if (!byte) {
      Table* table = find_table_for(cp);
      if (table == nullptr && cp >= 0x80) {
        // No table holds it: it prints as "?", written like any other character (so at the
        // start of the receipt it still selects a table).
        cp = U'?';
        table = current_ != nullptr ? current_ : find_table_for(cp);
      }
      if (table == nullptr) {  // a profile without tables
        out_.push_back(static_cast<char>(cp));
        continue;
      }
      if (table != current_) select(*table);
      // Has a value: the table was found to hold cp, or cp is the ASCII "?", which every table
      // accepts.
      byte = byte_in(*table, cp);
    }
    out_.push_back(*byte);
  }
}

void EscPosWriter::textln(std::string_view utf8) {
  text(utf8);
  // Sent as a raw command because text() would turn a line feed into a blank.
  raw({LF});
}

void EscPosWriter::cut() {
  // The paper is fed first so that the last printed lines move past the cutter.
  raw({ESC, 'd', 6});
  if (profile_.full_cut) {
    raw({GS, 'V', 0});
  } else if (profile_.partial_cut) {
    raw({GS, 'V', 1});
  }
}

}  // namespace app::printing
