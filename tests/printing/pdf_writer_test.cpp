/*
 * Checks that a PDF built from JPEG pages is saved byte for byte as bytes() gives it, and that a
 * save that fails throws and leaves no file behind. The good file is also read back through the
 * command-line tools qpdf and pdfimages.
 */
#include "app/printing/pdf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/raster/image.h"
#include "app/raster/jpeg_encode.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::printing::ImagePdf;
using app::raster::Image;
using app::raster::Rgb;
using testing_support::read_all;
using testing_support::run_command;
using testing_support::shell_quote;

ImagePdf two_pages() {
  ImagePdf pdf(150.0);
  pdf.add_page(app::raster::encode_jpeg(Image::filled(124, 175, Rgb{250, 250, 250}), 90), 124, 175);
  pdf.add_page(app::raster::encode_jpeg(Image::filled(300, 80, Rgb{5, 150, 105}), 90), 300, 80);
  return pdf;
}

// Saving streams the pages' JPEGs to the file; the file must still be the exact bytes() with
// offsets a PDF reader accepts.
TEST(ImagePdf, SavedFileIsTheBytesAndReadsBack) {
  testing_support::TempDir dir;
  const ImagePdf pdf = two_pages();
  const fs::path path = dir.path() / "two.pdf";
  pdf.save(path);
  EXPECT_EQ(read_all(path), pdf.bytes());
  run_command("qpdf --check " + shell_quote(path.string()) + " >/dev/null");
  const std::string images = run_command("pdfimages -list " + shell_quote(path.string()));
  // The numbers are page, image index, width and height, so page 1 must hold image 0 at the 124 by
  // 175 passed to add_page.
  EXPECT_NE(images.find("   1     0 image     124   175"), std::string::npos) << images;
  EXPECT_NE(images.find("   2     1 image     300    80"), std::string::npos) << images;
}

TEST(ImagePdf, FailedSaveNamesThePathAndLeavesNothing) {
  testing_support::TempDir dir;
  const fs::path missing = dir.path() / "no-such-folder" / "x.pdf";
  try {
    two_pages().save(missing);
    FAIL() << "saved into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  // Building with 0.0 must succeed, as the throw is expected from save. The folder is checked
  // last, so it covers both failed saves.
  ImagePdf bad(0.0);
  EXPECT_THROW(bad.save(dir.path() / "bad.pdf"), std::invalid_argument);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
