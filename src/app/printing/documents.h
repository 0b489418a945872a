#pragma once
// Where saved PDFs go and how a document's base name becomes a safe file name.

#include <cstddef>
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

// The longest base name a saved PDF may have: its ".pdf" and the temporary name it is written
// under first (".<name>.pdf." and six characters) must still fit the file system's 255 bytes.
inline constexpr std::size_t MAX_DOCUMENT_STEM = 255 - 4 - 8;

// Hex digits of the digest that tells apart bill numbers whose names the rule changed: 48 bits,
// so two of a million such bills share a name with a chance of about 2 in a thousand.
inline constexpr unsigned int BILL_DIGEST_HEX_DIGITS = 12;

// The base name of a saved bill's PDF, one per bill number. Bengali digits are first written
// as ASCII digits, then _sanitize_filename applies. When that leaves the number as it is and
// fits MAX_DOCUMENT_STEM, that is the name; otherwise that name, cut so the whole fits and
// without "-" or "_" at its ends ("document" when nothing else is left), followed by "-" and
// the first BILL_DIGEST_HEX_DIGITS hex digits of the SHA-256 of the UTF-8 bill number:
// "INV/2026/001" -> "INV_2026_001-<12 hex>", "বিল-০০১" -> "001-<12 hex>". So two different
// bill numbers never share a file (but for a digest collision), and a number the rule keeps
// is named exactly as before.
std::string bill_file_stem(std::string_view invoice_no);

}  // namespace app::printing
