#pragma once
// A PDF made of pictures: every page shows one full-page JPEG image (DCTDecode, RGB), sized
// in points as pixels x 72 / resolution. Pages are added as encoded JPEG bytes, so a long
// document holds only compressed pages in memory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app::printing {

class ImagePdf {
 public:
  explicit ImagePdf(double resolution) : resolution_(resolution) {}

  // Adds a page showing `jpeg` (a baseline RGB JPEG of width x height px).
  void add_page(std::vector<std::uint8_t> jpeg, int width, int height);
  std::size_t page_count() const { return pages_.size(); }

  // The whole PDF file. Throws std::invalid_argument when the resolution is not positive.
  std::string bytes() const;
  // Saves the file as write_file_atomically does, writing the pages' JPEG bytes straight from
  // memory (no copy of the whole file is made). Throws as bytes() and write_file_atomically.
  void save(const std::filesystem::path& target) const;

 private:
  void check_resolution() const;
  // The file in consecutive pieces: the text parts and each page's JPEG bytes.
  void write(const std::function<void(std::string_view)>& sink) const;

  struct Page {
    std::vector<std::uint8_t> jpeg;
    int width;
    int height;
  };
  double resolution_;
  std::vector<Page> pages_;
};

// The shortest decimal that reads back as `value`, without exponent ("595.2", "841.92",
// "612"): the form PDF numbers take.
std::string pdf_number(double value);

// Writes `content` to `target` through a temporary file in the same folder renamed over it,
// so a failed write never leaves a truncated file under the target's name. Throws
// std::runtime_error whose text is the system's reason and the path.
void write_file_atomically(const std::filesystem::path& target, const std::string& content);

}  // namespace app::printing
