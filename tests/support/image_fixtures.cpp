#include "support/image_fixtures.h"

#include "support/temp_dir.h"

namespace testing_support {

std::filesystem::path make_image(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& args, const std::string& format) {
  const std::filesystem::path out = dir / name;
  // Whatever stands first on PATH, the real ImageMagick binary is used.
  run_command("/usr/bin/convert " + args + " " + shell_quote((format.empty() ? "" : format + ":") + out.string()));
  return out;
}

std::filesystem::path make_png(const std::filesystem::path& dir, const std::string& name, int w,
                               int h) {
  return make_image(dir, name,
                    "-size " + std::to_string(w) + "x" + std::to_string(h) + " xc:red", "PNG24");
}

}  // namespace testing_support
