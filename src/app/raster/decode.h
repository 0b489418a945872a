#pragma once
// Decoding PNG and JPEG files into 8-bit RGBA images.
//
// The format is recognised from the file's first bytes, never from its name. Every PNG form
// (palette with or without transparency, grey with or without alpha, 16-bit channels,
// interlaced) and every JPEG colour space (grey, YCbCr, CMYK, YCCK) becomes RGBA. No EXIF
// rotation is applied. Images above MAX_DECODE_PIXELS are refused before their pixels are
// allocated, so a huge or hostile file cannot take gigabytes of memory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "app/raster/image.h"

namespace app::raster {

inline constexpr long long MAX_DECODE_PIXELS = 90'000'000;

// The decoded image in RGBA, or nullopt when the bytes are not a PNG or JPEG this decoder
// reads, are damaged, or describe more than MAX_DECODE_PIXELS pixels. Never throws but for
// std::bad_alloc.
std::optional<Image> decode_rgba(std::span<const std::uint8_t> bytes);

// decode_rgba of a file's content; nullopt also when the file cannot be read.
std::optional<Image> decode_rgba_file(const std::filesystem::path& path);

// Decoding for a picture that is drawn much smaller than it is (a phone photo as the logo, a
// scanned letterhead): the pixels are reduced while they are decoded, so the full-size picture
// is never held and a huge one costs little more than reading its data. Given the file's
// width and height, `minimum` says the smallest width and height the caller needs; each side
// is reduced by a whole factor that keeps it at least that large (JPEG: libjpeg's scaled
// decoding by M/8; PNG: the mean of each box of source pixels, weighted by alpha, row by row
// as they are read). A side already smaller than twice its minimum is not reduced, so pictures
// of the usual sizes decode exactly as decode_rgba does. Failures as decode_rgba.
struct ReducedImage {
  Image image;           // RGBA, possibly smaller than the file's picture
  int source_width = 0;  // the file's own size
  int source_height = 0;
};
using MinimumSize = std::function<std::pair<int, int>(int width, int height)>;
std::optional<ReducedImage> decode_rgba_reduced(std::span<const std::uint8_t> bytes, const MinimumSize& minimum);
std::optional<ReducedImage> decode_rgba_file_reduced(const std::filesystem::path& path, const MinimumSize& minimum);

}  // namespace app::raster
