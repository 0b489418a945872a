/*
 * Assembles a PDF by hand from JPEG pages and stores it atomically. One routine produces the file
 * as consecutive pieces for a sink, which either appends them to a string or writes them to a file
 * descriptor, so both outputs have the same bytes. While emitting, it notes the byte offset where
 * each object begins, since the cross-reference table at the end must list them exactly. File
 * errors travel as std::system_error until the atomic-write wrapper turns them into a message with
 * the path.
 */
#include "app/printing/pdf_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "app/platform/file_size_limit.h"
#include "app/utils/file_io.h"

namespace app::printing {

namespace {

// Each entry must be exactly 20 bytes, as readers find entry n by multiplication: 10 digits, a
// blank, 5 digits, a blank, "n", a blank and the line feed.
std::string xref_entry(std::size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
  return buf;
}

// The system's text for `error` (the limit named for a write it stopped) and the file.
std::runtime_error system_failure(const std::filesystem::path& path, int error) {
  return std::runtime_error(platform::file_error_code(error).message() + ": '" + path.string() + "'");
}

// Reads errno straight after the failed write, before another call can change it; write_atomically
// picks the number out of the exception.
void write_or_throw(int fd, std::string_view piece) {
  if (!file_io::write_all(fd, piece.data(), piece.size())) {
    throw std::system_error(errno, std::generic_category());
  }
}

// file_io::write_file_atomically with its failures in the printing layer's form.
void write_atomically(const std::filesystem::path& target, const std::function<void(int fd)>& write) {
  try {
    file_io::write_file_atomically(target, write);
  } catch (const std::system_error& e) {
    // Only the error number is carried over; the text is made anew from it, with the target's path
    // and not the temporary file's.
    throw system_failure(target, e.code().value());
  }
}

}  // namespace

std::string pdf_number(double value) {
  char buf[64];
  // to_chars ignores the locale, so the decimal separator is a point on every system. For example,
  // 1240 px at 150 dpi is 1240 * 72 / 150, written as "595.2".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (result.ec != std::errc()) throw std::invalid_argument("number out of range for PDF");
  std::string text(buf, result.ptr);
  if (text == "-0") text = "0";
  return text;
}

void ImagePdf::add_page(std::vector<std::uint8_t> jpeg, int width, int height) {
  pages_.push_back(Page{std::move(jpeg), width, height});
}

void ImagePdf::check_resolution() const {
  // Written as !(x > 0) so that NaN is refused too; infinity passes that test and needs the second
  // one.
  if (!(resolution_ > 0.0) || !std::isfinite(resolution_)) {
    throw std::invalid_argument("the resolution must be a positive number of dots per inch");
  }
}

void ImagePdf::write(const std::function<void(std::string_view)>& sink) const {
  check_resolution();
  std::string out;  // text since the last JPEG handed to the sink
  std::size_t written = 0;  // bytes handed to the sink so far
  std::vector<std::size_t> offsets;  // of objects 1..n
  // Starts object `number` at the current end of the file, which is what the sink has received
  // plus the text still waiting in `out`. The header is 15 bytes long, so object 1 gets offset 15.
  const auto begin_object = [&](std::size_t number) {
    offsets.resize(std::max(offsets.size(), number));
    offsets[number - 1] = written + out.size();
    out += std::to_string(number) + " 0 obj\n";
  };

  // The four bytes above 127 in the second line mark the file as binary for programs that would
  // otherwise treat it as text.
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Objects: 1 catalog, 2 page tree, then per page: page, image, contents.
  const std::size_t count = pages_.size();
  begin_object(1);
  out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin_object(2);
  out += "<< /Type /Pages /Kids [";
  for (std::size_t i = 0; i < count; ++i) {
    // Three objects per page after the first two: page 0 owns 3, 4 and 5, page 1 owns 6, 7 and 8.
    out += (i ? " " : "") + std::to_string(3 + 3 * i) + " 0 R";
  }
  out += "] /Count " + std::to_string(count) + " >>\nendobj\n";

  for (std::size_t i = 0; i < count; ++i) {
    const Page& page = pages_[i];
    const std::size_t page_obj = 3 + 3 * i;
    const std::string w = pdf_number(page.width * 72.0 / resolution_);
    const std::string h = pdf_number(page.height * 72.0 / resolution_);
    begin_object(page_obj);
    out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "]" +
           " /Resources << /XObject << /Im0 " + std::to_string(page_obj + 1) + " 0 R >>" +
           " /ProcSet [/PDF /ImageC] >> /Contents " + std::to_string(page_obj + 2) +
           " 0 R >>\nendobj\n";
    begin_object(page_obj + 1);
    out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
           " /Height " + std::to_string(page.height) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
           std::to_string(page.jpeg.size()) + " >>\nstream\n";
    // The pending text must go out before the JPEG to keep the file in order, and `written` must
    // grow with both pieces or every later offset would be wrong.
    sink(out);
    written += out.size();
    out.clear();
    sink(std::string_view(reinterpret_cast<const char*>(page.jpeg.data()), page.jpeg.size()));
    written += page.jpeg.size();
    out += "\nendstream\nendobj\n";
    // An image is drawn in a unit square, so the matrix stretches it to the page's full width and
    // height in points.
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    begin_object(page_obj + 2);
    out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "endstream\nendobj\n";
  }

  const std::size_t xref_offset = written + out.size();
  // The count includes the reserved entry 0: one page makes 5 objects, so both this line and /Size
  // say 6.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n";
  out += "0000000000 65535 f \n";
  for (std::size_t offset : offsets) out += xref_entry(offset);
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\n";
  out += "startxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  sink(out);
}

std::string ImagePdf::bytes() const {
  check_resolution();
  std::string out;
  std::size_t image_bytes = 0;
  for (const Page& page : pages_) image_bytes += page.jpeg.size();
  out.reserve(image_bytes + 1024 + 512 * pages_.size());  // one copy of each page's JPEG
  write([&out](std::string_view piece) { out.append(piece); });
  return out;
}

void ImagePdf::save(const std::filesystem::path& target) const {
  // Checked here as well so that a bad resolution is reported before any file is created.
  check_resolution();
  write_atomically(target, [&](int fd) {
    write([fd](std::string_view piece) { write_or_throw(fd, piece); });
  });
}

void write_file_atomically(const std::filesystem::path& target, const std::string& content) {
  write_atomically(target, [&](int fd) { write_or_throw(fd, content); });
}

}  // namespace app::printing
