#pragma once
// Helpers shared by the text-shaping tests: real font files of Debian packages, a scoped
// replacement of the font candidate list, and HarfBuzz's own hb-shape as an oracle.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/fonts.h"
#include "app/raster/image.h"
#include "app/text_shaping_internal.h"
#include "support/temp_dir.h"

namespace app::raster {
// Readable failure messages for images and colours.
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
inline void PrintTo(const Image& img, std::ostream* os) {
  *os << img.width() << "x" << img.height() << " image with " << img.channels() << " channels";
}
}  // namespace app::raster

namespace text_shaping_test {

inline const std::string kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";
inline const std::string kLohit = "/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf";
inline const std::string kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline const std::string kFreeSansBold = "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf";
inline const std::string kNotoBengali = "/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf";
inline const std::string kNotoBengaliBold = "/usr/share/fonts/truetype/noto/NotoSansBengali-Bold.ttf";
inline const std::string kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline const std::string kNotoSansBold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";

// Installs `candidates` as the font list for the object's lifetime; the remembered font choice
// is forgotten on the way in and out.
class ScopedFonts {
 public:
  explicit ScopedFonts(std::vector<app::platform::FontCandidate> candidates,
                       std::vector<app::platform::FontCandidate> latin = {});
  ~ScopedFonts();
  ScopedFonts(const ScopedFonts&) = delete;
  ScopedFonts& operator=(const ScopedFonts&) = delete;
};

// One glyph as hb-shape reports it.
struct OracleGlyph {
  unsigned glyph = 0;
  int x_advance = 0;
  int x_offset = 0;
  int y_offset = 0;
  friend bool operator==(const OracleGlyph&, const OracleGlyph&) = default;
};

// Shapes `text` with the hb-shape command (font scale = units per em, as the unit uses).
inline std::vector<OracleGlyph> hb_shape(const std::string& font, int face_index,
                                         const std::string& text);

// Shapes `run` through our own shaping, in hb-shape's terms, to compare with hb_shape.
inline std::vector<OracleGlyph> shaped_glyphs(const std::string& run, const std::string& font,
                                              int face_index = 0);

// Number of pixels that differ from `background`.
inline int ink_pixels(const app::raster::Image& img, app::raster::Rgb background = {255, 255, 255});

// Bounding box of the pixels that differ from white: {left, top, right, bottom}, inclusive;
// {-1,-1,-1,-1} when there are none.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
};
inline Box ink_box(const app::raster::Image& img);

// Writes an RGB image as a PNG (through a PPM and ImageMagick's convert).
inline void save_png(const app::raster::Image& img, const std::string& path);
inline ScopedFonts::ScopedFonts(std::vector<app::platform::FontCandidate> candidates,
                                std::vector<app::platform::FontCandidate> latin) {
  app::platform::set_fonts_for_testing(
      std::make_shared<app::platform::FakeFonts>(std::move(candidates), std::move(latin)));
  app::text_shaping::_forget_font_choice();
}

inline ScopedFonts::~ScopedFonts() {
  app::platform::set_fonts_for_testing(nullptr);
  app::text_shaping::_forget_font_choice();
}

inline std::vector<OracleGlyph> hb_shape(const std::string& font, int face_index,
                                         const std::string& text) {
  const std::string out = testing_support::run_command(
      "LC_ALL=C.UTF-8 hb-shape --output-format=json --no-glyph-names --face-index=" + std::to_string(face_index) +
      " --font-file=" + testing_support::shell_quote(font) +
      " --text=" + testing_support::shell_quote(text));
  std::vector<OracleGlyph> glyphs;
  for (const auto& g : nlohmann::json::parse(out)) {
    glyphs.push_back({g.at("g").get<unsigned>(), g.at("ax").get<int>(), g.at("dx").get<int>(),
                      g.at("dy").get<int>()});
  }
  return glyphs;
}

inline std::vector<OracleGlyph> shaped_glyphs(const std::string& run, const std::string& font,
                                              int face_index) {
  const app::text_shaping::ShapedRun shaped = app::text_shaping::_shape(run, font, face_index);
  std::vector<OracleGlyph> out;
  for (std::size_t i = 0; i < shaped.infos.size(); ++i) {
    out.push_back({shaped.infos[i].codepoint, shaped.positions[i].x_advance,
                   shaped.positions[i].x_offset, shaped.positions[i].y_offset});
  }
  return out;
}

inline int ink_pixels(const app::raster::Image& img, app::raster::Rgb background) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += !(img.rgb_at(x, y) == background);
  return n;
}

inline Box ink_box(const app::raster::Image& img) {
  Box box;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.rgb_at(x, y) == app::raster::Rgb{255, 255, 255}) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (box.top < 0) box.top = y;
      box.right = std::max(box.right, x);
      box.bottom = y;
    }
  }
  return box;
}

inline void save_png(const app::raster::Image& img, const std::string& path) {
  if (img.mode() != app::raster::Mode::RGB) throw std::invalid_argument("save_png: RGB only");
  const std::string ppm = path + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << img.width() << " " << img.height() << "\n255\n";
    out.write(reinterpret_cast<const char*>(img.bytes().data()),
              static_cast<std::streamsize>(img.bytes().size()));
  }
  testing_support::run_command("convert " + testing_support::shell_quote(ppm) + " " +
                               testing_support::shell_quote(path));
  std::remove(ppm.c_str());
}

}  // namespace text_shaping_test
