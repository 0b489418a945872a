#include "app/raster/jpeg_encode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include <jpeglib.h>

namespace app::raster {

namespace {

// Rows of one MCU at the default 2x2 chroma subsampling, and the rows of a strip boundary:
// eight MCU rows, so that the restart markers of every strip after the first are numbered
// RST0 onwards, exactly as one encoder would have numbered them.
constexpr int kMcuRows = 16;
constexpr int kStripQuantum = 8 * kMcuRows;
constexpr int kMaxStrips = 4;

struct EncodeError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void encode_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<EncodeError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void encode_silent_message(j_common_ptr) {}

// Rows [first, first + rows) of `image` as one JPEG file.
struct Band {
  int first = 0;
  int rows = 0;
  bool restart_every_mcu_row = false;
};

// Returns an empty string on success, else libjpeg's message. `out`/`out_size` belong to
// libjpeg's memory destination and are freed by the caller.
std::string encode_into(const Image& image, int quality, const Band& band, unsigned char** out,
                        unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  EncodeError err;
  err.message[0] = '\0';
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = encode_error_exit;
  err.mgr.output_message = encode_silent_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return err.message[0] != '\0' ? err.message : "JPEG encoding failed";
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width());
  cinfo.image_height = static_cast<JDIMENSION>(band.rows);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (band.restart_every_mcu_row) cinfo.restart_in_rows = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(image.row(band.first + static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return {};
}

[[noreturn]] void fail(const Image& image, const std::string& error) {
  throw JpegEncodeError("cannot encode a " + std::to_string(image.width()) + " x " +
                        std::to_string(image.height()) + " px page as JPEG: " + error);
}

std::vector<std::uint8_t> encode_band(const Image& image, int quality, const Band& band) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const std::string error = encode_into(image, quality, band, &buffer, &size);
  std::vector<std::uint8_t> bytes;
  if (error.empty() && buffer != nullptr) bytes.assign(buffer, buffer + size);
  std::free(buffer);
  if (!error.empty()) fail(image, error);
  return bytes;
}

// Where a band's marker segments and entropy-coded data lie.
struct BandLayout {
  std::size_t sof_height = 0;  // offset of the frame header's 2-byte height
  std::size_t data_begin = 0;  // first byte after the scan header
  std::size_t data_end = 0;    // the final EOI marker
};

BandLayout layout_of(const std::vector<std::uint8_t>& jpeg) {
  BandLayout layout;
  std::size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (marker == 0xC0) layout.sof_height = at + 5;
    if (marker == 0xDA) {
      layout.data_begin = at + 2 + length;
      break;
    }
    at += 2 + length;
  }
  const std::size_t n = jpeg.size();
  if (layout.sof_height == 0 || layout.data_begin == 0 || n < 2 || jpeg[n - 2] != 0xFF ||
      jpeg[n - 1] != 0xD9 || layout.data_begin > n - 2) {
    throw JpegEncodeError("unexpected JPEG layout from the encoder");
  }
  layout.data_end = n - 2;
  return layout;
}

// One JPEG from bands encoded apart: the first band's headers with the whole height, then each
// band's entropy-coded data, joined by the restart marker one encoder would have written there.
std::vector<std::uint8_t> join_bands(const std::vector<std::vector<std::uint8_t>>& bands,
                                     int height) {
  std::size_t total = 0;
  for (const auto& band : bands) total += band.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  const BandLayout first = layout_of(bands.front());
  out.assign(bands.front().begin(), bands.front().begin() + first.data_end);
  out[first.sof_height] = static_cast<std::uint8_t>(height >> 8);
  out[first.sof_height + 1] = static_cast<std::uint8_t>(height & 0xFF);
  for (std::size_t i = 1; i < bands.size(); ++i) {
    const BandLayout layout = layout_of(bands[i]);
    out.push_back(0xFF);
    out.push_back(0xD7);  // RST7: every band but the last holds a multiple of eight MCU rows
    out.insert(out.end(), bands[i].begin() + layout.data_begin, bands[i].begin() + layout.data_end);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

int strip_count(int height) {
  const unsigned cores = std::thread::hardware_concurrency();
  const int wanted = std::clamp(static_cast<int>(cores), 1, kMaxStrips);
  return std::min(wanted, height / kStripQuantum);
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality) {
  return encode_jpeg(image, quality, JpegOptions{});
}

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality, const JpegOptions& options) {
  if (image.mode() != Mode::RGB) throw std::invalid_argument("encode_jpeg needs an RGB image");
  if (image.empty()) throw JpegEncodeError("cannot encode an empty image as JPEG");
  const int strips = options.strips.value_or(strip_count(image.height()));
  // libjpeg itself refuses an image too large for the format's 16-bit sizes.
  const bool too_large = image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION;
  if (strips <= 1 || image.height() < 2 * kStripQuantum || too_large) {
    return encode_band(image, quality, Band{0, image.height(), strips >= 1 && options.strips});
  }
  // Bands of whole strip quanta; the last takes what is left.
  const int quanta = image.height() / kStripQuantum;
  const int per_band = (quanta + strips - 1) / strips * kStripQuantum;
  std::vector<Band> bands;
  for (int first = 0; first < image.height(); first += per_band) {
    bands.push_back(Band{first, std::min(per_band, image.height() - first), true});
  }
  std::vector<std::future<std::vector<std::uint8_t>>> pending;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    const Band band = bands[i];
    try {
      pending.push_back(std::async(std::launch::async,
                                   [&image, quality, band] { return encode_band(image, quality, band); }));
    } catch (const std::system_error&) {  // no thread to be had: this band is encoded below
      pending.push_back(std::async(std::launch::deferred,
                                   [&image, quality, band] { return encode_band(image, quality, band); }));
    }
  }
  std::vector<std::vector<std::uint8_t>> encoded;
  encoded.reserve(bands.size());
  std::exception_ptr failure;
  try {
    encoded.push_back(encode_band(image, quality, bands.front()));
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& band : pending) {  // every thread is joined before `image` may go
    try {
      encoded.push_back(band.get());
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return join_bands(encoded, image.height());
}

}  // namespace app::raster
