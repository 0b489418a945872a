#pragma once
// Attachment store: files attached to a bill, copied into "attachments/<bill id>/" of the
// data folder and recorded in `invoice_attachments`. Local only; never synced.

#include <atomic>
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
// clash) and records it. The source must be a regular file: it is opened without waiting
// (file_io::open_regular_file), so a named pipe or device is refused, never read. The copy
// keeps the source's holes and is written and flushed under the name ".partial-" + the new
// row's id in that folder; inside the transaction that inserts its row it is linked under its
// free name (never over an existing file or a path another row names) and the link made
// durable, then the row is committed and the partial name removed. A failed insert or commit
// removes both names, so a committed row always names a whole file; a killed run leaves at
// most a ".partial-" name, which remove_leftover_copies() settles by the row it names.
// `cancelled`, when given, is asked between slices of the copy: a true answer throws
// file_io::CopyCancelled and leaves nothing behind.
// Returns the new attachment's id. Failures name the file they concern:
//  - file_io::NotARegularFile for a pipe, device, folder or socket;
//  - file_io::SourceChanged for a source whose size changed while it was copied;
//  - std::system_error "Cannot read <source>" when the source cannot be read (a path holding a
//    NUL byte included), "Cannot create the folder <folder>", "Cannot write the copy in
//    <folder>" or "Cannot name the copy <destination>" when the bill's folder refuses it;
//  - repositories::BusinessRuleError (INVALID_FOLDER_ID) for a bill id that is not one plain
//    folder name.
std::string add_attachment(const std::string& invoice_id, const std::filesystem::path& source_path,
                           const std::atomic<bool>* cancelled = nullptr);

// Settles the ".partial-" names that a killed add_attachment or remove_attachment left in the
// bills' folders and that were last written before `older_than` (a copy under way in this run
// is newer): when no row has the id in the name, the file goes under every name it has in that
// folder (a copy whose row never committed, or a removal that did); otherwise only the partial
// name goes. Other names are never touched. Returns how many partial names were removed;
// file-system and database errors leave the name for the next start.
int remove_leftover_copies(std::filesystem::file_time_type older_than);

// The bill's attachments, oldest first.
std::vector<Row> list_for_invoice(const std::string& invoice_id);

// Deletes the row (committed) and then its file; file-system errors of the removal are
// ignored. An unknown id changes nothing. Before the commit the file gets a second, ".partial-"
// name (in its bill's folder), so a run killed between the commit and the file's removal
// leaves it to remove_leftover_copies().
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
