#include "app/printing/wrap.h"

#include "app/printing/constants.h"
#include "app/printing/text_service.h"
#include "app/text_shaping.h"
#include "app/utils/text.h"

namespace app::printing {

namespace {

constexpr char32_t kVirama = 0x09CD;
constexpr char32_t kZwj = 0x200D;

// The text's grapheme clusters, close enough for printing: a character with its marks and
// joiners, and a Bengali conjunct (consonant, hasanta, consonant ...) kept whole.
std::vector<std::string> clusters_of(std::string_view text) {
  std::vector<std::string> out;
  char32_t previous = 0;
  for (char32_t ch : text::decode(text)) {
    const bool joins = !out.empty() && (text_shaping::attaches_to_previous(ch) || previous == kVirama || previous == kZwj);
    if (!joins) out.emplace_back();
    text::append_utf8(out.back(), ch);
    previous = ch;
  }
  return out;
}

// Splits one word that is wider than the column into pieces that fit; the last piece stays
// open so that the words after it can join its line.
std::vector<std::string> split_word(const std::string& word, int max_width, const MeasureFn& measure) {
  std::vector<std::string> pieces(1);
  for (const std::string& cluster : clusters_of(word)) {
    if (!pieces.back().empty() && measure(pieces.back() + cluster) > max_width) pieces.emplace_back();
    pieces.back() += cluster;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int max_width, const MeasureFn& measure) {
  if (text.empty() || max_width < 1 || measure(text) <= max_width) return {std::string(text)};
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(std::move(word));

  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // `line` holds at least one word
  for (const std::string& w : words) {
    if (open && measure(line + " " + w) <= max_width) {
      line += " " + w;
      continue;
    }
    if (open) lines.push_back(std::move(line));
    std::vector<std::string> pieces =
        measure(w) > max_width ? split_word(w, max_width, measure) : std::vector<std::string>{w};
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) lines.push_back(std::move(pieces[i]));
    line = std::move(pieces.back());
    open = true;
  }
  lines.push_back(std::move(line));
  return lines;
}

MeasureFn measure_with(TextService& text, bool bold) {
  return [&text, bold](std::string_view s) { return text.measure_text(s, bold ? BOLD_SIZE : TEXT_SIZE, bold); };
}

std::string line_at(const std::vector<std::string>& lines, std::size_t i) {
  return i < lines.size() ? lines[i] : std::string();
}

}  // namespace app::printing
