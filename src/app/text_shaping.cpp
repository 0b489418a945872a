#include "app/text_shaping.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "app/text_shaping_internal.h"

#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include "app/utils/lru_cache.h"
#include "app/utils/rounding.h"
#include "app/utils/text.h"

namespace app::text_shaping {

namespace {

constexpr std::size_t kCacheCapacity = 8;
// Rendered glyphs kept before the whole glyph cache is dropped (a few hundred bytes each).
constexpr std::size_t kGlyphCacheCapacity = 8192;
// Shaped runs kept: a document measures its texts while laying out and shapes them again when
// drawing; this holds the runs of a long bill between the two (a couple of kilobytes each).
constexpr std::size_t kShapeCacheCapacity = 4096;

// A glyph as FreeType rendered it: its coverage and where it sits against the pen.
struct RenderedGlyph {
  raster::Image coverage;  // empty for a glyph without pixels (a space)
  int left = 0;
  int top = 0;
};

// The rendered glyphs of one face at one pixel size and weight, by glyph index.
using GlyphKey = std::tuple<std::string, int, int, bool>;  // path, face index, size, synthetic bold
using GlyphTable = std::unordered_map<unsigned, RenderedGlyph>;

struct FtLibraryCloser {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};

// Process-wide state, built at first use. The FreeType library is declared first so that it
// outlives the faces of the cache.
struct State {
  std::unique_ptr<FT_LibraryRec_, FtLibraryCloser> ft_library;
  std::optional<FontChoice> choice;
  std::map<std::string, std::shared_ptr<const std::vector<char>>> files;
  std::size_t file_reads = 0;
  utils::LruCache<std::pair<std::string, int>, HbFont> hb_fonts{kCacheCapacity};
  utils::LruCache<std::tuple<std::string, int, int>, std::shared_ptr<FT_FaceRec_>> ft_faces{
      kCacheCapacity};
  // Rendering a glyph (hinting it first) costs far more than pasting it: a page draws the same
  // few dozen glyphs over and over. A glyph renders the same whatever the pen position.
  std::map<GlyphKey, GlyphTable> glyphs;
  std::size_t glyph_count = 0;
  // Shaped runs by (font path, face index, run text); shaping does not depend on the size.
  utils::LruCache<std::tuple<std::string, int, std::string>, std::shared_ptr<const ShapedRun>>
      shaped{kShapeCacheCapacity};
};

State& state() {
  static State s;
  return s;
}

// The caches and a face's glyph slot are shared: one measuring or drawing at a time, so that a
// render on a worker thread cannot collide with the window's own measuring.
std::mutex& entry_mutex() {
  static std::mutex m;
  return m;
}

std::string ft_message(const char* what, FT_Error error) {
  std::string message = std::string(what) + " failed: FreeType error " + std::to_string(error);
  if (const char* s = FT_Error_String(error)) message += std::string(" (") + s + ")";
  return message;
}

FT_Library ft_library() {
  State& s = state();
  if (!s.ft_library) {
    FT_Library lib = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&lib)) {
      throw FontError(ft_message("FT_Init_FreeType", error));
    }
    s.ft_library.reset(lib);
  }
  return s.ft_library.get();
}

std::vector<char> read_file(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    throw fs::filesystem_error("cannot read font file", path,
                               std::make_error_code(std::errc::is_a_directory));
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"),
                                                           &std::fclose);
  if (!f) {
    throw fs::filesystem_error("cannot read font file", path,
                               std::error_code(errno, std::generic_category()));
  }
  std::vector<char> bytes;
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f.get()) != 0;
  const int err = errno;
  if (failed) {
    throw fs::filesystem_error("cannot read font file", path,
                               std::error_code(err, std::generic_category()));
  }
  return bytes;
}

// Nearest whole pixel of a coordinate, as an int that cannot overflow: positions far off the
// image are pulled in to a value that is still off it.
int to_pixel(double value) {
  constexpr double kLimit = 1 << 30;
  const double r = rounding::round_half_even(value);
  if (!(r > -kLimit)) return -static_cast<int>(kLimit);
  if (!(r < kLimit)) return static_cast<int>(kLimit);
  return static_cast<int>(r);
}

int to_width(double value) {
  const double r = rounding::round_half_even(value);
  if (!std::isfinite(r) || std::fabs(r) > std::numeric_limits<int>::max()) {
    throw std::overflow_error("text width out of range");
  }
  return static_cast<int>(r);
}

// A one-byte-per-pixel bitmap as an 8-bit grey image. The top row sits at the start of the
// buffer for a positive pitch and at its end for a negative one; each next row is `pitch`
// bytes further either way.
raster::Image grey_image_of(const FT_Bitmap& bm) {
  const int rows = static_cast<int>(bm.rows);
  const std::uint8_t* top = bm.buffer;
  if (bm.pitch < 0) top -= static_cast<std::ptrdiff_t>(bm.pitch) * (rows - 1);
  return raster::Image::grey_from_bytes(static_cast<int>(bm.width), rows, top, bm.pitch);
}

// The slot's coverage as an 8-bit grey image, whatever the bitmap's pitch and pixel mode.
raster::Image coverage_of(FT_GlyphSlot slot) {
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.num_grays == 256) return grey_image_of(bm);
  // Monochrome, 2- or 4-bit grey and other modes: let FreeType convert to one byte per pixel,
  // then stretch its levels (0 .. num_grays - 1) to 0 .. 255.
  FT_Bitmap converted;
  FT_Bitmap_Init(&converted);
  const FT_Error error = FT_Bitmap_Convert(ft_library(), &bm, &converted, 1);
  if (error) {
    FT_Bitmap_Done(ft_library(), &converted);
    throw FontError(ft_message("FT_Bitmap_Convert", error));
  }
  raster::Image img = grey_image_of(converted);
  const unsigned levels = converted.num_grays > 1 ? converted.num_grays - 1u : 1u;
  FT_Bitmap_Done(ft_library(), &converted);
  if (levels != 255) {
    for (std::uint8_t& v : img.bytes())
      v = static_cast<std::uint8_t>(std::min(255u, v * 255u / levels));
  }
  return img;
}

void check_size(int size) {
  if (size < 1) {
    throw std::invalid_argument("text size must be at least 1 pixel, not " +
                                std::to_string(size));
  }
}

// A shaped run's advance in pixels: the exact integer sum of its advances, converted once.
double advance_of(const ShapedRun& shaped, int size) {
  long long sum = 0;
  for (const hb_glyph_position_t& p : shaped.positions) sum += p.x_advance;
  return static_cast<double>(sum) / shaped.upem * size;
}

// Loads glyph `glyph_index` into the face's slot as a rendered coverage bitmap.
void load_glyph(FT_Face face, unsigned glyph_index, bool synthetic_bold) {
  if (synthetic_bold) {
    if (const FT_Error e =
            FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) {
      throw FontError(ft_message("FT_Load_Glyph", e));
    }
    FT_GlyphSlot_Embolden(face->glyph);
    if (const FT_Error e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
      throw FontError(ft_message("FT_Render_Glyph", e));
    }
    return;
  }
  if (const FT_Error e = FT_Load_Glyph(face, glyph_index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
    throw FontError(ft_message("FT_Load_Glyph", e));
  }
}

// Glyph `glyph_index` of `face` rendered, from the glyph cache when it was rendered before.
const RenderedGlyph& rendered_glyph(GlyphTable& table, FT_Face face, unsigned glyph_index,
                                    bool synthetic_bold) {
  if (auto it = table.find(glyph_index); it != table.end()) return it->second;
  load_glyph(face, glyph_index, synthetic_bold);
  const FT_GlyphSlot slot = face->glyph;
  RenderedGlyph glyph;
  if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) glyph.coverage = coverage_of(slot);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  ++state().glyph_count;
  return table.emplace(glyph_index, std::move(glyph)).first->second;
}

// The glyph table of one face, size and weight; the cache is emptied first when it is full.
GlyphTable& glyph_table(const FaceFile& file, int size, bool synthetic_bold) {
  State& s = state();
  if (s.glyph_count >= kGlyphCacheCapacity) {
    s.glyphs.clear();
    s.glyph_count = 0;
  }
  return s.glyphs[GlyphKey(file.path, file.index, size, synthetic_bold)];
}

}  // namespace

MissingFontError::MissingFontError(std::vector<std::string> checked)
    : std::runtime_error([&] {
        std::string message = "No Bengali-capable font found (checked: ";
        for (std::size_t i = 0; i < checked.size(); ++i) {
          if (i > 0) message += ", ";
          message += checked[i];
        }
        return message + ")";
      }()),
      checked_(std::move(checked)) {}

std::vector<platform::FontCandidate> font_candidates() {
  return platform::system_fonts().bengali_font_candidates();
}

std::vector<platform::FontCandidate> latin_font_candidates() {
  return platform::system_fonts().latin_font_candidates();
}

namespace {

bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Typeface typeface_of(const platform::FontCandidate& c) {
  Typeface t{{c.path, 0}, std::nullopt};
  if (c.has_bold_face) {
    t.bold = FaceFile{c.path, 1};
  } else if (!c.bold_path.empty() && path_exists(c.bold_path)) {
    t.bold = FaceFile{c.bold_path, 0};
  }
  return t;
}

}  // namespace

FontChoice _resolve_font() {
  State& s = state();
  if (s.choice) return *s.choice;
  std::vector<std::string> checked;
  for (const platform::FontCandidate& c : font_candidates()) {
    if (!path_exists(c.path)) {
      checked.push_back(c.path);
      continue;
    }
    FontChoice choice{typeface_of(c), typeface_of(c)};
    if (!c.has_latin) {
      for (const platform::FontCandidate& latin : latin_font_candidates()) {
        if (!path_exists(latin.path)) continue;
        choice.latin = typeface_of(latin);
        break;
      }
    }
    s.choice = choice;
    return choice;
  }
  throw MissingFontError(std::move(checked));
}

void _forget_font_choice() { state().choice.reset(); }

std::shared_ptr<const std::vector<char>> _font_bytes(const std::string& font_path) {
  State& s = state();
  auto& slot = s.files[font_path];
  if (!slot) {
    try {
      slot = std::make_shared<const std::vector<char>>(read_file(font_path));
    } catch (...) {
      s.files.erase(font_path);
      throw;
    }
    ++s.file_reads;
  }
  return slot;
}

std::size_t _font_file_reads() { return state().file_reads; }

HbFont _hb_font(const std::string& font_path, int face_index) {
  State& s = state();
  const auto key = std::make_pair(font_path, face_index);
  if (HbFont* cached = s.hb_fonts.find(key)) return *cached;

  // The blob holds a reference to the file's one loaded copy for as long as a face uses it.
  auto* bytes = new std::shared_ptr<const std::vector<char>>(_font_bytes(font_path));
  hb_blob_t* blob = hb_blob_create((*bytes)->data(), static_cast<unsigned>((*bytes)->size()),
                                   HB_MEMORY_MODE_READONLY, bytes, [](void* p) {
                                     delete static_cast<std::shared_ptr<const std::vector<char>>*>(p);
                                   });
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(face_index));
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  const int upem = static_cast<int>(hb_face_get_upem(face));
  hb_face_destroy(face);
  hb_font_set_scale(font, upem, upem);
  HbFont result{std::shared_ptr<hb_font_t>(font, hb_font_destroy), upem};
  return s.hb_fonts.put(key, std::move(result));
}

std::shared_ptr<FT_FaceRec_> _ft_face(const std::string& font_path, int face_index,
                                      int pixel_size) {
  State& s = state();
  const auto key = std::make_tuple(font_path, face_index, pixel_size);
  if (auto* cached = s.ft_faces.find(key)) return *cached;

  FT_Library lib = ft_library();
  std::shared_ptr<const std::vector<char>> bytes;
  try {
    bytes = _font_bytes(font_path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw FontError(std::string("cannot read font file: ") + font_path + ": " + e.code().message());
  }
  FT_Face raw = nullptr;
  if (const FT_Error e = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes->data()),
                                            static_cast<FT_Long>(bytes->size()), face_index, &raw)) {
    throw FontError(ft_message("FT_New_Face", e) + ": " + font_path);
  }
  // The face reads the file's loaded copy, which it keeps alive until it is released.
  std::shared_ptr<FT_FaceRec_> face(raw, [bytes](FT_Face f) { FT_Done_Face(f); });
  if (const FT_Error e = FT_Set_Pixel_Sizes(raw, 0, static_cast<FT_UInt>(pixel_size))) {
    throw FontError(ft_message("FT_Set_Pixel_Sizes", e));
  }
  return s.ft_faces.put(key, std::move(face));
}

Script _script_of(char32_t ch) {
  return ch >= 0x0980 && ch <= 0x09FF ? Script::bengali : Script::latin;
}

std::optional<Script> _class_of(char32_t ch) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), ch)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
      return _script_of(ch);
    // A Bengali sign belongs to a Bengali run: after a Latin letter it has nothing to attach to
    // and is shaped as the screen shows it, on a dotted circle in the Bengali face.
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      if (_script_of(ch) == Script::bengali) return Script::bengali;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> _segment_runs(std::string_view text) {
  std::vector<std::string> runs;
  const std::u32string chars = app::text::decode(text);
  if (chars.empty()) return runs;
  std::string current;
  std::optional<Script> current_script = _class_of(chars[0]);
  app::text::append_utf8(current, chars[0]);
  for (std::size_t i = 1; i < chars.size(); ++i) {
    const std::optional<Script> ch_script = _class_of(chars[i]);
    if (ch_script && current_script && *ch_script != *current_script) {
      runs.push_back(std::move(current));
      current.clear();
      current_script = ch_script;
    } else if (!current_script) {
      current_script = ch_script;
    }
    app::text::append_utf8(current, chars[i]);
  }
  runs.push_back(std::move(current));
  return runs;
}

ShapedRun _shape(std::string_view run, const std::string& font_path, int face_index) {
  const HbFont font = _hb_font(font_path, face_index);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                    hb_buffer_destroy);
  hb_buffer_add_utf8(buffer.get(), run.data(), static_cast<int>(run.size()), 0,
                     static_cast<int>(run.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font.font.get(), buffer.get(), nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  unsigned position_count = 0;
  const hb_glyph_position_t* positions =
      hb_buffer_get_glyph_positions(buffer.get(), &position_count);
  ShapedRun shaped;
  shaped.infos.assign(infos, infos + count);
  shaped.positions.assign(positions, positions + position_count);
  shaped.upem = font.upem;
  return shaped;
}

namespace {

// _shape through the cache of shaped runs.
std::shared_ptr<const ShapedRun> shaped_run(const std::string& run, const FaceFile& face) {
  State& s = state();
  auto key = std::make_tuple(face.path, face.index, run);
  if (auto* cached = s.shaped.find(key)) return *cached;
  auto shaped = std::make_shared<const ShapedRun>(_shape(run, face.path, face.index));
  return s.shaped.put(key, std::move(shaped));
}

bool is_bengali_block(char32_t ch) { return ch >= 0x0980 && ch <= 0x09FF; }

bool is_joiner(char32_t ch) { return ch == 0x200C || ch == 0x200D; }

bool run_is_bengali(const std::u32string& chars) {
  for (char32_t ch : chars) {
    if (const auto cls = _class_of(ch)) return *cls == Script::bengali;
  }
  return std::any_of(chars.begin(), chars.end(), is_bengali_block);
}

bool covers(const HbFont& font, char32_t ch) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font.font.get(), ch, &glyph) != 0;
}

}  // namespace

bool attaches_to_previous(char32_t ch) {
  if (is_joiner(ch)) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), ch)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

std::vector<FacedRun> _face_runs(std::string_view text, const FontChoice& choice) {
  std::vector<FacedRun> out;
  const bool one_face = choice.bengali.regular == choice.latin.regular;
  for (const std::string& run : _segment_runs(text)) {
    const std::u32string chars = app::text::decode(run);
    const bool primary = run_is_bengali(chars);
    if (one_face) {
      out.push_back({run, primary});
      continue;
    }
    const HbFont bengali = _hb_font(choice.bengali.regular.path, choice.bengali.regular.index);
    const HbFont latin = _hb_font(choice.latin.regular.path, choice.latin.regular.index);
    const HbFont& own = primary ? bengali : latin;
    const HbFont& other = primary ? latin : bengali;
    std::optional<bool> current;
    for (char32_t ch : chars) {
      bool face = primary;
      if (attaches_to_previous(ch) && current) {
        // A mark the face before it cannot draw goes to the face that can, never to glyph 0;
        // a joiner stays (HarfBuzz hides it in any face).
        const HbFont& before = *current ? bengali : latin;
        const HbFont& after = *current ? latin : bengali;
        const bool stays = is_joiner(ch) || covers(before, ch) || !covers(after, ch);
        face = stays ? *current : !*current;
      } else if (!covers(own, ch) && covers(other, ch)) {
        face = !primary;
      }
      if (!current || face != *current) {
        out.push_back({std::string(), face});
        current = face;
      }
      app::text::append_utf8(out.back().text, ch);
    }
  }
  return out;
}

int measure_text(std::string_view given, int size, bool bold) {
  // Control characters have no place on paper: measured as they will be drawn.
  const std::string text = app::text::paper_text(given);
  if (text.empty()) return 0;
  check_size(size);
  const std::lock_guard<std::mutex> lock(entry_mutex());
  const FontChoice choice = _resolve_font();
  double total = 0.0;
  for (const FacedRun& run : _face_runs(text, choice)) {
    const FaceFile& face = (run.bengali ? choice.bengali : choice.latin).face(bold);
    total += advance_of(*shaped_run(run.text, face), size);
  }
  return to_width(total);
}

int draw_text(raster::Image& img, Point xy, std::string_view given, int size, bool bold,
              raster::Rgb fill) {
  // A tab or a line break prints as a blank and other control characters as nothing, never
  // as a box.
  const std::string text = app::text::paper_text(given);
  if (text.empty()) return 0;
  check_size(size);
  const std::lock_guard<std::mutex> lock(entry_mutex());
  const FontChoice choice = _resolve_font();

  // One baseline for the whole line: below the taller ascender of the two regular faces.
  long ascender = 0;
  for (const Typeface* t : {&choice.bengali, &choice.latin}) {
    ascender = std::max(ascender, _ft_face(t->regular.path, t->regular.index, size)->size->metrics.ascender);
  }
  const double baseline_y = xy.y + rounding::round_half_even(static_cast<double>(ascender) / 64.0);
  double pen_x = xy.x;
  // The width is summed exactly as measure_text sums it, so the two always agree; the pen
  // only places glyphs.
  double width = 0.0;
  for (const FacedRun& run : _face_runs(text, choice)) {
    const Typeface& typeface = run.bengali ? choice.bengali : choice.latin;
    const FaceFile& file = typeface.face(bold);
    const bool synthetic_bold = typeface.synthetic_bold(bold);
    const std::shared_ptr<FT_FaceRec_> face = _ft_face(file.path, file.index, size);
    const std::shared_ptr<const ShapedRun> shaped_ptr = shaped_run(run.text, file);
    const ShapedRun& shaped = *shaped_ptr;
    const double scale = static_cast<double>(size);
    width += advance_of(shaped, size);
    GlyphTable& glyphs = glyph_table(file, size, synthetic_bold);
    for (std::size_t i = 0; i < shaped.infos.size(); ++i) {
      const hb_glyph_position_t& pos = shaped.positions[i];
      const RenderedGlyph& glyph =
          rendered_glyph(glyphs, face.get(), shaped.infos[i].codepoint, synthetic_bold);
      if (!glyph.coverage.empty()) {
        const int gx = to_pixel(pen_x + static_cast<double>(pos.x_offset) / shaped.upem * scale +
                                glyph.left);
        const int gy =
            to_pixel(baseline_y - static_cast<double>(pos.y_offset) / shaped.upem * scale -
                     glyph.top);
        raster::paste_solid(img, fill, glyph.coverage, gx, gy);
      }
      pen_x += static_cast<double>(pos.x_advance) / shaped.upem * scale;
    }
  }
  return to_width(width);
}

}  // namespace app::text_shaping
