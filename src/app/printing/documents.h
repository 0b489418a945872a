#pragma once
// Where saved PDFs go and how a document's base name becomes a safe file name.

#include <filesystem>
#include <string>
#include <string_view>

namespace app::printing {

// "documents" inside the data folder, created with missing parents on every call; an
// existing folder is fine. File-system errors propagate.
std::filesystem::path _documents_dir();

// Every run of characters other than ASCII letters, digits, "_" and "-" becomes one "_";
// leading and trailing "_" are removed; "document" when nothing is left.
// "INV/2026/001" -> "INV_2026_001", "Café 12" -> "Caf_12".
std::string _sanitize_filename(std::string_view name);

}  // namespace app::printing
