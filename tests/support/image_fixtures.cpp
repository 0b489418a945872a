/*
 * Produces image files for tests in two ways: through the convert command for arbitrary content,
 * and through libpng for large plain grey pictures.
 */
#include "support/image_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

// `args` reaches the shell unquoted so that it can hold several words; only the output is quoted.
// Format "PNG24" and the path /t/a.png give PNG24:/t/a.png, where the prefix decides the encoding.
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

void write_grey_png(const std::filesystem::path& path, int w, int h, int grey) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // On failure this records a fatal test failure and returns, which compiles only in a function
  // returning void.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One byte per pixel, and the same row is written h times.
  std::vector<png_byte> row(w, static_cast<png_byte>(grey));
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace testing_support
