#include "app/raster/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/raster/div255.h"

namespace app::raster {

namespace {

std::uint8_t mix(std::uint8_t under, std::uint8_t over, std::uint8_t coverage) {
  return div255(static_cast<unsigned>(under) * (255u - coverage) +
                static_cast<unsigned>(over) * coverage);
}

// One row of a solid colour through a coverage mask; the channel count is a constant so that
// the inner loop is unrolled (glyphs are pasted this way, thousands per page).
template <int Channels>
void blend_row(std::uint8_t* p, const std::uint8_t* m, std::size_t count, const std::uint8_t* fill) {
  for (std::size_t i = 0; i < count; ++i, p += Channels) {
    const std::uint8_t a = m[i];
    if (a == 0) continue;
    if (a == 255) {
      for (int c = 0; c < Channels; ++c) p[c] = fill[c];
    } else {
      for (int c = 0; c < Channels; ++c) p[c] = mix(p[c], fill[c], a);
    }
  }
}

}  // namespace

int channels_of(Mode mode) {
  switch (mode) {
    case Mode::L:
      return 1;
    case Mode::RGB:
      return 3;
    case Mode::RGBA:
      return 4;
  }
  return 1;
}

namespace {

std::size_t checked_size(int width, int height, Mode mode) {
  constexpr long long kMaxBytes = 1LL << 31;
  if (width < 0 || height < 0 ||
      static_cast<long long>(width) * height * channels_of(mode) > kMaxBytes) {
    throw std::invalid_argument("bad image size " + std::to_string(width) + "x" +
                                std::to_string(height));
  }
  return static_cast<std::size_t>(width) * height * channels_of(mode);
}

// Makes room for `size` bytes in `data`, its pages mapped in one go. A page image is
// megabytes, and a first touch page by page costs a fault every 4 KiB, which dominated the
// drawing of a document's first page; huge pages and one populating call avoid that. Both
// are hints: a kernel without them just faults as before.
void reserve_prefaulted(std::vector<std::uint8_t>& data, std::size_t size) {
  if (data.capacity() >= size) return;
  data.reserve(size);
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data.data()) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data.data()) + data.capacity()) & ~(kPage - 1);
  if (end <= begin || end - begin < (std::uintptr_t{1} << 20)) return;
  void* const start = reinterpret_cast<void*>(begin);
  ::madvise(start, end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  ::madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

Image::Image(int width, int height, Mode mode) : width_(width), height_(height), mode_(mode) {
  data_.assign(checked_size(width, height, mode), 0);
}

void Image::refill(int width, int height, Rgb colour) {
  const std::size_t size = checked_size(width, height, Mode::RGB);
  width_ = width;
  height_ = height;
  mode_ = Mode::RGB;
  reserve_prefaulted(data_, size);
  if (colour.r == colour.g && colour.g == colour.b) {
    data_.assign(size, colour.r);  // one pass over the bytes
    return;
  }
  data_.resize(size);
  std::uint8_t* p = data_.data();
  for (std::size_t i = 0, n = size / 3; i < n; ++i, p += 3) {
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
  }
}

Image Image::filled(int width, int height, Rgb colour) {
  Image img;
  img.refill(width, height, colour);
  return img;
}

Image Image::grey_from_bytes(int width, int height, const std::uint8_t* bytes,
                             std::ptrdiff_t pitch) {
  Image img(width, height, Mode::L);
  if (img.empty()) return img;
  if (bytes == nullptr) throw std::invalid_argument("grey_from_bytes: no pixel data");
  for (int y = 0; y < height; ++y) {
    std::memcpy(img.row(y), bytes + static_cast<std::ptrdiff_t>(y) * pitch,
                static_cast<std::size_t>(width));
  }
  return img;
}

Rgb Image::rgb_at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw std::out_of_range("pixel outside the image");
  }
  const std::uint8_t* p = pixel(x, y);
  if (mode_ == Mode::L) return Rgb{p[0], p[0], p[0]};
  return Rgb{p[0], p[1], p[2]};
}

void paste_solid(Image& target, Rgb colour, const Image& mask, int x, int y) {
  if (mask.mode() != Mode::L) throw std::invalid_argument("paste_solid: the mask must be grey");
  if (target.mode() == Mode::L) throw std::invalid_argument("paste_solid: target must be colour");
  // Overlap of the mask's rectangle with the target, in target coordinates (64-bit so that
  // far-away positions cannot overflow).
  const long long x0 = std::max<long long>(x, 0);
  const long long y0 = std::max<long long>(y, 0);
  const long long x1 =
      std::min<long long>(static_cast<long long>(x) + mask.width(), target.width());
  const long long y1 =
      std::min<long long>(static_cast<long long>(y) + mask.height(), target.height());
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t fill[4] = {colour.r, colour.g, colour.b, 255};
  for (long long ty = y0; ty < y1; ++ty) {
    const std::uint8_t* m = mask.row(static_cast<int>(ty - y)) + (x0 - x);
    std::uint8_t* p = target.pixel(static_cast<int>(x0), static_cast<int>(ty));
    const auto count = static_cast<std::size_t>(x1 - x0);
    if (target.channels() == 3) {
      blend_row<3>(p, m, count, fill);
    } else {
      blend_row<4>(p, m, count, fill);
    }
  }
}

}  // namespace app::raster
