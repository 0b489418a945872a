#pragma once
// The operating system's font files, as far as the program needs them: the fixed, ordered list
// of font files that can print Bengali and Latin text. On Windows these live in the Windows
// fonts folder; on Linux they come from Debian packages.

#include <memory>
#include <string>
#include <vector>

namespace app::platform {

struct FontCandidate {
  std::string path;            // absolute, forward slashes
  bool has_bold_face = false;  // face index 1 of the file is a real bold face
  friend bool operator==(const FontCandidate&, const FontCandidate&) = default;
};

class Fonts {
 public:
  virtual ~Fonts() = default;
  // Candidate font files in order of preference. Existence is not checked here.
  virtual std::vector<FontCandidate> bengali_font_candidates() const = 0;
};

// The Windows list (fonts folder "C:/Windows/Fonts").
std::vector<FontCandidate> windows_bengali_font_candidates();
// The Linux list: fonts with both Bengali and Latin letters from Debian packages.
std::vector<FontCandidate> linux_bengali_font_candidates();

// The fonts layer of the running system (the Linux list on this build), unless a test has
// installed another one.
const Fonts& system_fonts();

// Font families (as the system's font list names them) for the interface's widgets, in order
// of preference: the Latin faces the printed documents use, so screen and paper match.
std::vector<std::string> ui_font_families();

// A fixed list, for tests.
class FakeFonts : public Fonts {
 public:
  explicit FakeFonts(std::vector<FontCandidate> candidates) : candidates_(std::move(candidates)) {}
  std::vector<FontCandidate> bengali_font_candidates() const override { return candidates_; }

 private:
  std::vector<FontCandidate> candidates_;
};

// Replaces what system_fonts() returns, for the whole process; nullptr restores the real one.
// Tests only; not thread-safe.
void set_fonts_for_testing(std::shared_ptr<const Fonts> fonts);

}  // namespace app::platform
