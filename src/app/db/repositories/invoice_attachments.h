#pragma once
// Attachment store: files attached to a bill, copied into "attachments/<bill id>/" of the
// data folder and recorded in `invoice_attachments`. Local only; never synced.

#include <filesystem>
#include <string>
#include <vector>

#include "app/db/database.h"

namespace app::attachments_repo {

using database::Row;

inline constexpr const char* INVALID_FOLDER_ID =
    "This invoice's id cannot be used as an attachment folder name.";

// Copies the file into the bill's folder under a free name (the source's name with
// < > : " / \ | ? * replaced by "_", "attachment" when empty, numbered " (2)", " (3)" ... on a
// clash) and records it. The copy is written and flushed under a temporary name
// (".partial-" + random) in that folder and renamed to its free name only after the row is
// committed, never over an existing file or a path another row names; it is removed again
// when anything fails. Returns the new attachment's id. Throws std::system_error when the
// source cannot be read (a path holding a NUL byte included) or the copy cannot be written,
// and repositories::BusinessRuleError (INVALID_FOLDER_ID) for a bill id that is not one plain
// folder name.
std::string add_attachment(const std::string& invoice_id, const std::filesystem::path& source_path);

// The bill's attachments, oldest first.
std::vector<Row> list_for_invoice(const std::string& invoice_id);

// Deletes the row (committed) and then its file; file-system errors of the removal are
// ignored. An unknown id changes nothing.
void remove_attachment(const std::string& attachment_id);

// attachments/<invoice_id> in the data folder, created with its parents. The id must be one
// plain path component (not empty, not starting with ".", without "/", "\" or NUL); otherwise
// throws repositories::BusinessRuleError and creates nothing.
std::filesystem::path _attachments_dir(const std::string& invoice_id);

// `directory`/`filename` when no entry of that name exists there, else the first free
// "stem (n)suffix" for n = 2, 3, ... (suffix from the last dot unless that dot is the first
// or last character: "archive.tar (2).gz", ".env (2)", "notes. (2)").
std::filesystem::path _unique_dest(const std::filesystem::path& directory, const std::string& filename);

}  // namespace app::attachments_repo
