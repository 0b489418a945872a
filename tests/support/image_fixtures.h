#pragma once
// Image files for tests, made with ImageMagick (an independent encoder).

#include <filesystem>
#include <string>

namespace testing_support {

// Runs ImageMagick's convert with `args` (a shell fragment of options and inputs) writing
// `dir`/`name` (in `format`, e.g. "PNG8", when given); returns the path written. Throws when
// convert fails.
std::filesystem::path make_image(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& args, const std::string& format = "");

// A w x h opaque red PNG.
std::filesystem::path make_png(const std::filesystem::path& dir, const std::string& name, int w,
                               int h);

// Writes an 8-bit greyscale PNG of w x h pixels, every one `grey`, straight through libpng:
// row by row, so even a huge image costs little memory and compresses to a small file.
void write_grey_png(const std::filesystem::path& path, int w, int h, int grey);

}  // namespace testing_support
