#include "app/printing/documents.h"

#include "app/config.h"

namespace app::printing {

namespace {

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::filesystem::path _documents_dir() {
  const std::filesystem::path dir = config::get_app_data_dir() / "documents";
  std::filesystem::create_directories(dir);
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

}  // namespace app::printing
