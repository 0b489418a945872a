#include "app/raster/decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace app::raster {

namespace {

bool too_many_pixels(long long width, long long height) {
  return width <= 0 || height <= 0 || width * height > MAX_DECODE_PIXELS;
}

// The whole factor by which a side of `size` px may be reduced and stay at least `minimum`
// px: 1 unless the side is at least twice its minimum.
int reduction(int size, int minimum) {
  if (minimum <= 0) minimum = 1;
  return size / 2 >= minimum ? size / minimum : 1;
}

// Reduces RGBA rows, fed top to bottom, by kx x ky: each output pixel is the mean of its box
// of source pixels (the last boxes of a row or column may be smaller), colour weighted by
// alpha so transparent pixels lend no colour.
class BoxReducer {
 public:
  BoxReducer(int width, int height, int kx, int ky)
      : width_(width),
        kx_(kx),
        ky_(ky),
        image_((width + kx - 1) / kx, (height + ky - 1) / ky, Mode::RGBA),
        sums_(static_cast<std::size_t>(image_.width()) * 5, 0) {}

  void add_row(const std::uint8_t* rgba) {
    for (int x = 0; x < width_; ++x) {
      const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
      std::uint64_t* sum = &sums_[static_cast<std::size_t>(x / kx_) * 5];
      sum[0] += static_cast<std::uint64_t>(p[0]) * p[3];
      sum[1] += static_cast<std::uint64_t>(p[1]) * p[3];
      sum[2] += static_cast<std::uint64_t>(p[2]) * p[3];
      sum[3] += p[3];
      sum[4] += 1;
    }
    if (++rows_in_box_ == ky_) emit();
  }

  // The reduced image, once every row has been fed.
  Image finish() {
    if (rows_in_box_ > 0) emit();
    return std::move(image_);
  }

 private:
  void emit() {
    if (out_y_ < image_.height()) {
      std::uint8_t* out = image_.row(out_y_);
      for (int x = 0; x < image_.width(); ++x) {
        const std::uint64_t* sum = &sums_[static_cast<std::size_t>(x) * 5];
        const std::uint64_t alpha = sum[3];
        for (int c = 0; c < 3; ++c) {
          out[x * 4 + c] = alpha == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha);
        }
        out[x * 4 + 3] = static_cast<std::uint8_t>((alpha + sum[4] / 2) / sum[4]);
      }
    }
    ++out_y_;
    rows_in_box_ = 0;
    std::fill(sums_.begin(), sums_.end(), 0);
  }

  int width_;
  int kx_;
  int ky_;
  Image image_;
  std::vector<std::uint64_t> sums_;  // per output pixel: r*a, g*a, b*a, a, count
  int rows_in_box_ = 0;
  int out_y_ = 0;
};

Image reduce_image(const Image& rgba, int kx, int ky) {
  BoxReducer reducer(rgba.width(), rgba.height(), kx, ky);
  for (int y = 0; y < rgba.height(); ++y) reducer.add_row(rgba.row(y));
  return reducer.finish();
}

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// ---- PNG --------------------------------------------------------------------------------

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) png_error(png, "truncated PNG");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

void png_silent_warning(png_structp, png_const_charp) {}

[[noreturn]] void png_silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything that may be touched after setjmp lives in the caller, constructed beforehand, so
// a longjmp out of libpng skips no destructor.
struct PngWork {
  const MinimumSize* minimum = nullptr;  // reduce while reading; nullptr: full size
  Image image;
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> line;        // one source row, when reducing row by row
  std::optional<BoxReducer> reducer;
  int source_width = 0;
  int source_height = 0;
};

bool decode_png_into(std::span<const std::uint8_t> bytes, PngWork& work) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{bytes.data(), bytes.size(), 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, png_read_from_memory);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (too_many_pixels(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);

  // Normalise every form to 8-bit RGBA.
  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no effect where alpha exists
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    png_error(png, "unexpected PNG row size");
  }

  work.source_width = static_cast<int>(width);
  work.source_height = static_cast<int>(height);
  if (work.minimum != nullptr) {
    const auto [min_w, min_h] = (*work.minimum)(work.source_width, work.source_height);
    const int kx = reduction(work.source_width, min_w);
    const int ky = reduction(work.source_height, min_h);
    if (kx > 1 || ky > 1) {
      work.reducer.emplace(work.source_width, work.source_height, kx, ky);
      if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        // Row by row: the full-size picture is never held.
        work.line.resize(static_cast<std::size_t>(width) * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
          png_read_row(png, work.line.data(), nullptr);
          work.reducer->add_row(work.line.data());
        }
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        work.image = work.reducer->finish();
        return true;
      }
    }
  }
  work.image = Image(static_cast<int>(width), static_cast<int>(height), Mode::RGBA);
  work.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) work.rows[y] = work.image.row(static_cast<int>(y));
  png_read_image(png, work.rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (work.reducer) {  // interlaced: reduced once whole
    for (int y = 0; y < work.image.height(); ++y) work.reducer->add_row(work.image.row(y));
    work.image = work.reducer->finish();
  }
  return true;
}

std::optional<ReducedImage> decode_png(std::span<const std::uint8_t> bytes, const MinimumSize* minimum) {
  PngWork work;
  work.minimum = minimum;
  if (!decode_png_into(bytes, work)) return std::nullopt;
  return ReducedImage{std::move(work.image), work.source_width, work.source_height};
}

// ---- JPEG -------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool ran_out = false;  // the data ended early; libjpeg pads the picture with grey
};

void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void jpeg_silent_message(j_common_ptr) {}

// Warnings are ignored (a few stray bytes do not spoil a picture), except running out of data.
void jpeg_note_warning(j_common_ptr cinfo, int msg_level) {
  if (msg_level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<JpegError*>(cinfo->err)->ran_out = true;
  }
}

struct JpegWork {
  const MinimumSize* minimum = nullptr;  // decode scaled down; nullptr: full size
  Image image;
  std::vector<std::uint8_t> line;  // one CMYK scan line
  int source_width = 0;
  int source_height = 0;
};

// The smallest M of libjpeg's M/8 scaling that keeps both sides at least their minimum.
int jpeg_scale_num(int width, int height, std::pair<int, int> minimum) {
  if (reduction(width, minimum.first) == 1 || reduction(height, minimum.second) == 1) return 8;
  for (int m = 1; m < 8; ++m) {
    const long long w = (static_cast<long long>(width) * m + 7) / 8;
    const long long h = (static_cast<long long>(height) * m + 7) / 8;
    if (w >= minimum.first && h >= minimum.second) return m;
  }
  return 8;
}

std::uint8_t mul255(unsigned a, unsigned b) {
  unsigned v = a * b + 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

bool decode_jpeg_into(std::span<const std::uint8_t> bytes, JpegWork& work) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.output_message = jpeg_silent_message;
  err.mgr.emit_message = jpeg_note_warning;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);  // the Adobe marker tells inverted CMYK
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (too_many_pixels(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  work.source_width = static_cast<int>(cinfo.image_width);
  work.source_height = static_cast<int>(cinfo.image_height);
  if (work.minimum != nullptr) {
    cinfo.scale_num = static_cast<unsigned>(jpeg_scale_num(
        work.source_width, work.source_height, (*work.minimum)(work.source_width, work.source_height)));
    cinfo.scale_denom = 8;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);

  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  work.image = Image(width, height, Mode::RGBA);
  if (cmyk) work.line.resize(static_cast<std::size_t>(width) * 4);
  // Adobe (Photoshop) CMYK files store the inks inverted; this is the common case.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    std::uint8_t* out = work.image.row(y);
    JSAMPROW target = cmyk ? work.line.data() : out;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (!cmyk) continue;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &work.line[static_cast<std::size_t>(x) * 4];
      // Keep the "amount of ink left out" of each channel: 255 - ink.
      const unsigned c = inverted ? p[0] : 255u - p[0];
      const unsigned m = inverted ? p[1] : 255u - p[1];
      const unsigned ye = inverted ? p[2] : 255u - p[2];
      const unsigned k = inverted ? p[3] : 255u - p[3];
      out[x * 4 + 0] = mul255(c, k);
      out[x * 4 + 1] = mul255(m, k);
      out[x * 4 + 2] = mul255(ye, k);
      out[x * 4 + 3] = 255;
    }
  }
  // A file cut short is damaged, not a picture with a grey bottom.
  if (err.ran_out) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<ReducedImage> decode_jpeg(std::span<const std::uint8_t> bytes, const MinimumSize* minimum) {
  JpegWork work;
  work.minimum = minimum;
  if (!decode_jpeg_into(bytes, work)) return std::nullopt;
  return ReducedImage{std::move(work.image), work.source_width, work.source_height};
}

std::optional<ReducedImage> decode_any(std::span<const std::uint8_t> bytes, const MinimumSize* minimum) {
  if (is_png(bytes)) return decode_png(bytes, minimum);
  if (is_jpeg(bytes)) return decode_jpeg(bytes, minimum);
  return std::nullopt;
}

// The file's bytes, or nullopt when it cannot be read or does not start like a PNG or JPEG.
std::optional<std::vector<std::uint8_t>> read_picture_file(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    // Recognise the format from the first bytes before reading on: a huge file that is no
    // picture is not read into memory.
    if (bytes.size() == n && !is_png(bytes) && !is_jpeg(bytes)) return std::nullopt;
  }
  if (std::ferror(file.get())) return std::nullopt;  // a folder, a read error
  return bytes;
}

}  // namespace

std::optional<Image> decode_rgba(std::span<const std::uint8_t> bytes) {
  std::optional<ReducedImage> decoded = decode_any(bytes, nullptr);
  if (!decoded) return std::nullopt;
  return std::move(decoded->image);
}

std::optional<Image> decode_rgba_file(const std::filesystem::path& path) {
  const std::optional<std::vector<std::uint8_t>> bytes = read_picture_file(path);
  if (!bytes) return std::nullopt;
  return decode_rgba(*bytes);
}

std::optional<ReducedImage> decode_rgba_reduced(std::span<const std::uint8_t> bytes, const MinimumSize& minimum) {
  std::optional<ReducedImage> decoded = decode_any(bytes, &minimum);
  if (!decoded) return std::nullopt;
  // libjpeg's M/8 is one factor for both sides; a side it left far too large (a strip of
  // 1 x 100,000 px) is reduced further.
  const auto [min_w, min_h] = minimum(decoded->source_width, decoded->source_height);
  const int kx = reduction(decoded->image.width(), min_w);
  const int ky = reduction(decoded->image.height(), min_h);
  if (kx > 1 || ky > 1) decoded->image = reduce_image(decoded->image, kx, ky);
  return decoded;
}

std::optional<ReducedImage> decode_rgba_file_reduced(const std::filesystem::path& path, const MinimumSize& minimum) {
  const std::optional<std::vector<std::uint8_t>> bytes = read_picture_file(path);
  if (!bytes) return std::nullopt;
  return decode_rgba_reduced(*bytes, minimum);
}

}  // namespace app::raster
