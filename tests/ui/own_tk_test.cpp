// The Tk every program runs on is the one built from third_party/tk: its library is the one
// mapped into the process, its script library is the one Tk started from, and it shapes
// Bengali (Debian's Tk measures a Bengali word letter by letter).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ui/styles.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
namespace fs = std::filesystem;
using testing_support::GuiSession;

namespace {

// build/bin/../tk: where the build installs our Tk, beside the test programs.
fs::path our_tk_prefix() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "tk"; }

// Every distinct libtk file mapped into this process.
std::vector<fs::path> mapped_tk_libraries() {
  std::ifstream maps("/proc/self/maps");
  std::vector<fs::path> found;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const fs::path file = line.substr(slash);
    if (file.filename().string().rfind("libtk", 0) != 0) continue;
    const fs::path real = fs::canonical(file);
    if (std::find(found.begin(), found.end(), real) == found.end()) found.push_back(real);
  }
  return found;
}

int measure(const tk::Obj& font, const std::string& text) {
  return static_cast<int>(tk::call("font", "measure", font, text).to_int());
}

// The width of `text` measured one code point at a time, as an unshaped Tk draws it.
int letter_by_letter(const tk::Obj& font, const std::string& text) {
  int sum = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    sum += measure(font, text.substr(i, n));
    i += n;
  }
  return sum;
}

}  // namespace

TEST(OwnTk, TheLinkedLibraryAndTheScriptLibraryAreOurs) {
  GuiSession gui;
  const fs::path prefix = fs::canonical(our_tk_prefix());
  EXPECT_EQ(tk::call("package", "present", "Tk").str(), "8.6.13");
  EXPECT_EQ(fs::canonical(tk::call("set", "::tk_library").str()), prefix / "lib" / "tk8.6");
  const std::vector<fs::path> libraries = mapped_tk_libraries();
  ASSERT_EQ(libraries.size(), 1u);
  EXPECT_EQ(libraries[0], prefix / "lib" / "libtk8.6.so");
}

TEST(OwnTk, BengaliIsMeasuredShapedAndLatinAsBefore) {
  GuiSession gui;
  const tk::Obj font = tk::list(app::ui::styles::font_family(), -14);
  // Unshaped, the pre-base vowel sign, the hasanta and the reph of "মেসার্স" take their own
  // widths (44 px at 14 px in Noto Sans); shaped, they sit on their consonants (36 px).
  const std::string bengali = "মেসার্স";
  EXPECT_LT(measure(font, bengali) * 10, letter_by_letter(font, bengali) * 9)
      << measure(font, bengali) << " px shaped vs " << letter_by_letter(font, bengali) << " px unshaped";
  // Latin takes the old path: Tk has never kerned, so a word is its letters side by side.
  const std::string latin = "Halvory Tarnlow, AV Wa";
  EXPECT_EQ(measure(font, latin), letter_by_letter(font, latin));
}
