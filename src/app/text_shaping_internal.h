#pragma once
// The inner steps of app/text_shaping: font choice, the font caches, script runs and shaping.
// Used by text_shaping.cpp and its tests only.

#include <hb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "app/platform/fonts.h"

namespace app::text_shaping {

// One face of a font file.
struct FaceFile {
  std::string path;
  int index = 0;
  friend bool operator==(const FaceFile&, const FaceFile&) = default;
};

// A typeface in both weights: the bold face is its real bold where one exists, otherwise the
// regular face emboldened by FreeType.
struct Typeface {
  FaceFile regular;
  std::optional<FaceFile> bold;
  const FaceFile& face(bool want_bold) const { return want_bold && bold ? *bold : regular; }
  bool synthetic_bold(bool want_bold) const { return want_bold && !bold; }
};

// The font choice: the face for Bengali runs and the face for all other runs (the same
// typeface when the Bengali font has Latin letters).
struct FontChoice {
  Typeface bengali;
  Typeface latin;
};

// The candidate lists of the fonts layer, in order of preference.
std::vector<platform::FontCandidate> font_candidates();
std::vector<platform::FontCandidate> latin_font_candidates();

// The first Bengali candidate whose path exists (a directory counts: nothing is opened here)
// and, when it has no Latin letters, the first existing Latin candidate (none: the Bengali face
// serves alone). A bold file counts only when it exists. A success is remembered for the
// process; a failure (MissingFontError, naming the Bengali candidates) is not.
FontChoice _resolve_font();
// Forgets the remembered choice (tests that swap the candidate list).
void _forget_font_choice();

// The bytes of a font file, read once per process and shared by every HarfBuzz and FreeType
// face made from it. Throws std::filesystem::filesystem_error when the file cannot be read.
std::shared_ptr<const std::vector<char>> _font_bytes(const std::string& font_path);
// How many font files were read from disk so far (tests).
std::size_t _font_file_reads();

// A HarfBuzz font over the whole file's bytes at `face_index`, scaled to (upem, upem) so that
// shaped advances and offsets are in design units. Cached: 8 entries by (path, face index),
// least recently used dropped first. Throws std::filesystem::filesystem_error when the file
// cannot be read.
struct HbFont {
  std::shared_ptr<hb_font_t> font;
  int upem = 0;
};
HbFont _hb_font(const std::string& font_path, int face_index);

// A FreeType face of the file's bytes at `face_index` set to `pixel_size` pixels per em.
// Cached: 8 entries by (path, face index, pixel size), least recently used dropped first.
// Throws FontError when FreeType cannot open the face or set the size.
std::shared_ptr<FT_FaceRec_> _ft_face(const std::string& font_path, int face_index, int pixel_size);

// Script class of a letter, by code point only: U+0980 to U+09FF is Bengali, every other
// letter counts as Latin.
enum class Script { bengali, latin };
Script _script_of(char32_t ch);
// The class of any character: its script class when it is a letter (general category Lu, Ll,
// Lt, Lm or Lo), Bengali for a combining mark of the Bengali block (vowel sign, hasanta,
// candrabindu, nukta...), none for every other character (digits, spaces, punctuation, other
// marks, joiners...).
std::optional<Script> _class_of(char32_t ch);

// Splits UTF-8 text into runs that break only between two characters of different classes, so
// a Bengali sign right after a Latin letter starts a Bengali run (shaped there on a dotted
// circle, as the screen shows it); characters without a class join the run before them (at the
// start, the first run). Joined, the runs give back the text (invalid UTF-8 bytes come back as
// U+FFFD).
std::vector<std::string> _segment_runs(std::string_view text);

// One run shaped on its own: glyph infos (codepoint = glyph index) and positions in drawing
// order, in design units of a face with `upem` units per em; y_offset grows upward.
struct ShapedRun {
  std::vector<hb_glyph_info_t> infos;
  std::vector<hb_glyph_position_t> positions;
  int upem = 0;
};
ShapedRun _shape(std::string_view run, const std::string& font_path, int face_index);

// One piece of a line with the typeface that draws it.
struct FacedRun {
  std::string text;
  bool bengali = false;  // drawn with the Bengali typeface, else with the Latin one
};
// The line's script runs (_segment_runs) given their typeface: a run whose first letter or sign
// is Bengali, or that has neither but a character of the Bengali block, goes to the Bengali
// face, every other run to the Latin face. Characters that run's face lacks but the other face
// has move to the other face. Combining marks and joiners stay with the character before them,
// except a mark that character's face lacks and the other face has: it moves too.
std::vector<FacedRun> _face_runs(std::string_view text, const FontChoice& choice);

}  // namespace app::text_shaping
