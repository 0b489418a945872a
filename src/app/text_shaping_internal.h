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

// The font choice: the chosen candidate's path and whether face index 1 is its real bold.
struct FontChoice {
  std::string font_path;
  bool has_bold_face = false;
};

// The candidate list of the fonts layer, in order of preference.
std::vector<platform::FontCandidate> font_candidates();

// The first candidate whose path exists (a directory counts: nothing is opened here). A
// success is remembered for the process; a failure (MissingFontError) is not.
FontChoice _resolve_font();
// Forgets the remembered choice (tests that swap the candidate list).
void _forget_font_choice();

// A HarfBuzz font over the whole file's bytes at `face_index`, scaled to (upem, upem) so that
// shaped advances and offsets are in design units. Cached: 8 entries by (path, face index),
// least recently used dropped first. Throws std::filesystem::filesystem_error when the file
// cannot be read.
struct HbFont {
  std::shared_ptr<hb_font_t> font;
  int upem = 0;
};
HbFont _hb_font(const std::string& font_path, int face_index);

// A FreeType face of the file at `face_index` set to `pixel_size` pixels per em. Cached: 8
// entries by (path, face index, pixel size), least recently used dropped first. Throws
// FontError when FreeType cannot open the face or set the size.
std::shared_ptr<FT_FaceRec_> _ft_face(const std::string& font_path, int face_index, int pixel_size);

// Script class of a letter, by code point only: U+0980 to U+09FF is Bengali, every other
// letter counts as Latin.
enum class Script { bengali, latin };
Script _script_of(char32_t ch);
// The class of any character: its script class when it is a letter (general category Lu, Ll,
// Lt, Lm or Lo), none for every other character (digits, spaces, punctuation, marks...).
std::optional<Script> _class_of(char32_t ch);

// Splits UTF-8 text into runs that break only between two letters of different classes;
// characters without a class join the run before them (at the start, the first run). Joined,
// the runs give back the text (invalid UTF-8 bytes come back as U+FFFD).
std::vector<std::string> _segment_runs(std::string_view text);

// One run shaped on its own: glyph infos (codepoint = glyph index) and positions in drawing
// order, in design units of a face with `upem` units per em; y_offset grows upward.
struct ShapedRun {
  std::vector<hb_glyph_info_t> infos;
  std::vector<hb_glyph_position_t> positions;
  int upem = 0;
};
ShapedRun _shape(std::string_view run, const std::string& font_path, int face_index);

}  // namespace app::text_shaping
