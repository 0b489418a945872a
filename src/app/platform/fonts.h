#pragma once
// The operating system's font files, as far as the program needs them: the fixed, ordered lists
// of font files that print Bengali text and of the Latin faces drawn beside a Bengali face that
// has no Latin letters. On Windows these live in the Windows fonts folder; on Linux they come
// from Debian packages.

#include <memory>
#include <string>
#include <vector>

namespace app::platform {

struct FontCandidate {
  std::string path;            // absolute, forward slashes
  bool has_bold_face = false;  // face index 1 of the file is a real bold face
  std::string bold_path = {};  // else a file of its own with the real bold face ("" = none)
  bool has_latin = true;       // false: Latin text is drawn with a Latin candidate beside it
  friend bool operator==(const FontCandidate&, const FontCandidate&) = default;
};

class Fonts {
 public:
  virtual ~Fonts() = default;
  // Candidate font files in order of preference. Existence is not checked here.
  virtual std::vector<FontCandidate> bengali_font_candidates() const = 0;
  // Latin faces for a Bengali candidate without Latin letters, in order of preference.
  virtual std::vector<FontCandidate> latin_font_candidates() const { return {}; }
};

// The Windows list (fonts folder "C:/Windows/Fonts").
std::vector<FontCandidate> windows_bengali_font_candidates();
// The Linux lists: Noto Sans Bengali beside Noto Sans (fonts-noto-core), then Lohit Bengali,
// then FreeSans, which has both scripts but lacks many Bengali conjunct forms.
std::vector<FontCandidate> linux_bengali_font_candidates();
std::vector<FontCandidate> linux_latin_font_candidates();

// The fonts layer of the running system (the Linux list on this build), unless a test has
// installed another one.
const Fonts& system_fonts();

// Font families (as the system's font list names them) for the interface's widgets, in order
// of preference: the Latin faces the printed documents use, so screen and paper match.
std::vector<std::string> ui_font_families();

// A fixed list, for tests.
class FakeFonts : public Fonts {
 public:
  explicit FakeFonts(std::vector<FontCandidate> candidates, std::vector<FontCandidate> latin = {})
      : candidates_(std::move(candidates)), latin_(std::move(latin)) {}
  std::vector<FontCandidate> bengali_font_candidates() const override { return candidates_; }
  std::vector<FontCandidate> latin_font_candidates() const override { return latin_; }

 private:
  std::vector<FontCandidate> candidates_;
  std::vector<FontCandidate> latin_;
};

// Replaces what system_fonts() returns, for the whole process; nullptr restores the real one.
// Tests only; not thread-safe.
void set_fonts_for_testing(std::shared_ptr<const Fonts> fonts);

}  // namespace app::platform
