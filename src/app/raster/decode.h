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
#include <optional>
#include <span>

#include "app/raster/image.h"

namespace app::raster {

inline constexpr long long MAX_DECODE_PIXELS = 90'000'000;

// The decoded image in RGBA, or nullopt when the bytes are not a PNG or JPEG this decoder
// reads, are damaged, or describe more than MAX_DECODE_PIXELS pixels. Never throws but for
// std::bad_alloc.
std::optional<Image> decode_rgba(std::span<const std::uint8_t> bytes);

// decode_rgba of a file's content; nullopt also when the file cannot be read.
std::optional<Image> decode_rgba_file(const std::filesystem::path& path);

}  // namespace app::raster
