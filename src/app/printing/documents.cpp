#include "app/printing/documents.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "app/config.h"
#include "app/utils/file_io.h"

namespace app::printing {

namespace {

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The first BILL_DIGEST_HEX_DIGITS hex digits of the SHA-256 of `bytes`.
std::string short_digest(std::string_view bytes) {
  constexpr unsigned int kBytes = BILL_DIGEST_HEX_DIGITS / 2;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size < kBytes) {
    throw std::runtime_error("cannot compute the SHA-256 of a bill number");
  }
  std::string hex;
  for (unsigned int i = 0; i < kBytes; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Bengali digits (U+09E6..U+09EF, UTF-8 E0 A7 A6..AF) written as ASCII digits; all else as is.
std::string ascii_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    if (i + 2 < text.size() && byte(i) == 0xE0 && byte(i + 1) == 0xA7 && byte(i + 2) >= 0xA6 &&
        byte(i + 2) <= 0xAF) {
      out.push_back(static_cast<char>('0' + (byte(i + 2) - 0xA6)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::filesystem::path _documents_dir() {
  const std::filesystem::path dir = config::get_app_data_dir() / "documents";
  file_io::create_private_folders(dir);
  return dir;
}

std::string _sanitize_filename(std::string_view name) {
  // Works on bytes: every byte of a multi-byte UTF-8 character is outside the kept set, so a
  // non-ASCII character always falls into a replaced run, as a whole.
  std::string out;
  bool in_run = false;
  for (const char ch : name) {
    if (is_kept(static_cast<unsigned char>(ch))) {
      out.push_back(ch);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "document";
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::string bill_file_stem(std::string_view invoice_no) {
  std::string stem = _sanitize_filename(ascii_digits(invoice_no));
  if (stem == invoice_no && stem.size() <= MAX_DOCUMENT_STEM) return stem;
  const std::string suffix = "-" + short_digest(invoice_no);
  stem.resize(std::min(stem.size(), MAX_DOCUMENT_STEM - suffix.size()));
  // Only "-" and "_" at either end ("-" is all an all-Bengali "বিল-০০১" leaves) say nothing.
  const auto first = stem.find_first_not_of("-_");
  stem = first == std::string::npos ? "document" : stem.substr(first, stem.find_last_not_of("-_") - first + 1);
  return stem + suffix;
}

}  // namespace app::printing
