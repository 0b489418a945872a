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

// A library path naming Debian's folder (where its unshaped libtk8.6.so lies) changes nothing:
// the two tests above, run again in a program started that way, still find our Tk, shaping.
TEST(OwnTk, ALibraryPathNamingDebiansTkStillGetsOurs) {
  const fs::path debian_tk = "/usr/lib/x86_64-linux-gnu/libtk8.6.so";
  if (!fs::exists(debian_tk)) GTEST_SKIP() << debian_tk << " is not installed";
  const std::string output = testing_support::run_command(
      "LD_LIBRARY_PATH=" + testing_support::shell_quote(debian_tk.parent_path().string()) + " " +
      testing_support::shell_quote(fs::canonical("/proc/self/exe").string()) +
      " --gtest_filter=OwnTk.TheLinkedLibraryAndTheScriptLibraryAreOurs:OwnTk.BengaliIsMeasuredShapedAndLatinAsBefore"
      " 2>&1; echo \"exit $?\"");
  EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
  EXPECT_NE(output.find("exit 0"), std::string::npos) << output;

  // Forced in ahead of everything (LD_PRELOAD), Debian's Tk is refused by name at start.
  const std::string forced = testing_support::run_command(
      "LD_PRELOAD=" + testing_support::shell_quote(debian_tk.string()) + " " +
      testing_support::shell_quote(fs::canonical("/proc/self/exe").string()) +
      " --gtest_filter=OwnTk.TheLinkedLibraryAndTheScriptLibraryAreOurs 2>&1; echo \"exit $?\"");
  EXPECT_NE(forced.find("another Tk library was loaded: " + debian_tk.string()), std::string::npos) << forced;
  EXPECT_EQ(forced.find("exit 0"), std::string::npos) << forced;
}
