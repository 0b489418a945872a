#include "app/raster/jpeg_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace app::raster {

namespace {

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

// Returns an empty string on success, else libjpeg's message. `out`/`out_size` belong to
// libjpeg's memory destination and are freed by the caller.
std::string encode_into(const Image& image, int quality, unsigned char** out,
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
  cinfo.image_height = static_cast<JDIMENSION>(image.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return {};
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality) {
  if (image.mode() != Mode::RGB) throw std::invalid_argument("encode_jpeg needs an RGB image");
  if (image.empty()) throw JpegEncodeError("cannot encode an empty image as JPEG");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const std::string error = encode_into(image, quality, &buffer, &size);
  std::vector<std::uint8_t> bytes;
  if (error.empty() && buffer != nullptr) bytes.assign(buffer, buffer + size);
  std::free(buffer);
  if (!error.empty()) {
    throw JpegEncodeError("cannot encode a " + std::to_string(image.width()) + " x " +
                          std::to_string(image.height()) + " px page as JPEG: " + error);
  }
  return bytes;
}

}  // namespace app::raster
