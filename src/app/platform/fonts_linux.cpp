#include "app/platform/fonts.h"

namespace app::platform {

namespace {

class LinuxFonts : public Fonts {
 public:
  std::vector<FontCandidate> bengali_font_candidates() const override {
    return linux_bengali_font_candidates();
  }
};

std::shared_ptr<const Fonts>& replacement() {
  static std::shared_ptr<const Fonts> fonts;
  return fonts;
}

}  // namespace

std::vector<FontCandidate> windows_bengali_font_candidates() {
  return {
      {"C:/Windows/Fonts/kalpurush.ttf", false},
      {"C:/Windows/Fonts/Nirmala.ttc", true},
      {"C:/Windows/Fonts/vrinda.ttf", false},
      {"C:/Windows/Fonts/Shonar.ttf", false},
  };
}

// None of these has a bold face of its own: bold is drawn by emboldening the regular glyphs.
// (Noto Sans Bengali, Lohit Bengali and Mukti lack Latin letters and cannot serve alone.)
std::vector<FontCandidate> linux_bengali_font_candidates() {
  return {
      {"/usr/share/fonts/truetype/freefont/FreeSans.ttf", false},
      {"/usr/share/fonts/truetype/freefont/FreeSerif.ttf", false},
      {"/usr/share/fonts/truetype/fonts-beng-extra/Ani.ttf", false},
  };
}

// Noto Sans (fonts-noto-core) is the Latin face of printed documents; DejaVu Sans
// (fonts-dejavu-core) is the desktop's usual sans-serif.
std::vector<std::string> ui_font_families() { return {"Noto Sans", "DejaVu Sans"}; }

const Fonts& system_fonts() {
  static const LinuxFonts linux_fonts;
  if (const auto& fake = replacement()) return *fake;
  return linux_fonts;
}

void set_fonts_for_testing(std::shared_ptr<const Fonts> fonts) { replacement() = std::move(fonts); }

}  // namespace app::platform
