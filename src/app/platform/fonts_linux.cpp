#include "app/platform/fonts.h"

namespace app::platform {

namespace {

class LinuxFonts : public Fonts {
 public:
  std::vector<FontCandidate> bengali_font_candidates() const override {
    return linux_bengali_font_candidates();
  }
  std::vector<FontCandidate> latin_font_candidates() const override {
    return linux_latin_font_candidates();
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

namespace {
constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/";
constexpr const char* kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";
constexpr const char* kFreeSansBold = "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf";
}  // namespace

// Noto Sans Bengali and Lohit Bengali shape every conjunct but have no Latin letters; FreeSans
// comes last because it lacks many conjunct forms (a visible hasanta instead).
std::vector<FontCandidate> linux_bengali_font_candidates() {
  return {
      {std::string(kNoto) + "NotoSansBengali-Regular.ttf", false,
       std::string(kNoto) + "NotoSansBengali-Bold.ttf", false},
      {"/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf", false, "", false},
      {kFreeSans, false, kFreeSansBold, true},
  };
}

std::vector<FontCandidate> linux_latin_font_candidates() {
  return {
      {std::string(kNoto) + "NotoSans-Regular.ttf", false, std::string(kNoto) + "NotoSans-Bold.ttf"},
      {kFreeSans, false, kFreeSansBold},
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
