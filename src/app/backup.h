#pragma once
// Password-protected backup archive of the local data: a consistent copy of the database, every
// file of the attachments folder and every file of the branding folder, in one ZIP whose
// entries are LZMA-compressed and WinZip AES-256 encrypted (see app/zip/zip_writer.h).
//
// Entries, in this order: "database/tarnlow.db"; "attachments/<path>" for each file below the
// attachments folder; "branding/<path>" for each file below the branding folder. Folders give
// no entries. Export only: there is no restore.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/zip/zip_writer.h"

namespace app::backup {

struct BackupScope {
  bool include_database = true;
  bool include_attachments = true;
  bool include_branding = true;
};

// A failed export sets only ok and error; a successful one only ok, saved_path and file_count.
struct BackupResult {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::string> saved_path;  // the output path exactly as passed in
  int file_count = 0;
};

// Told (files written, files to write) on the exporting thread: once with 0 when the files to
// archive are known, then after each file has gone into the archive.
using ProgressFn = std::function<void(int done, int total)>;

// The temporary files of one export: its work folder inside the data folder (the database
// copy, and the record of where the partial archive is) and the partial archive beside the
// output. Shared by the thread that runs the export and one that may have to drop it at once:
// discard() removes them even while the export still writes, and the export then fails
// instead of putting the archive in place. Thread-safe.
class ExportFiles {
 public:
  // Removes the work folder and the partial archive now; files the export makes later are
  // refused, and the archive is never renamed into place.
  void discard();

  // Used by export_backup. Each throws "the export was cancelled" once discarded.
  void adopt_work_dir(const std::filesystem::path& dir);
  void adopt_partial(const std::filesystem::path& path);
  // Renames the partial archive onto `output`; afterwards there is nothing to remove.
  void publish(const std::filesystem::path& output);
  // Removes the partial archive, if any (the failure path); never throws.
  void drop_partial() noexcept;
  // Whether discard() was called.
  bool discarded();

 private:
  std::mutex mutex_;
  bool discarded_ = false;
  std::filesystem::path work_dir_;
  std::filesystem::path partial_;
};

struct ExportOptions {
  ProgressFn on_progress;  // optional
  // Optional; asked before the archive is begun and after each file. True stops the export,
  // which removes what it wrote and fails with "Failed to create backup: the export was
  // cancelled".
  std::function<bool()> cancelled;
  // Optional: the caller's handle on the export's temporary files (one is made otherwise).
  std::shared_ptr<ExportFiles> files;
};

// Writes the archive at `output_zip_path` (no extension added or checked), every entry under
// `password` (its UTF-8 bytes, exactly as typed; only an empty password is refused).
//
// The archive is built in a partial file beside the output path (".tarnlow-backup-XXXXXX.partial",
// short whatever the output's name) and renamed over it only on success, so a failed or empty
// export leaves any earlier file there untouched. The database copy is made in a work folder
// inside the data folder, which also records the partial file's path before it is created and
// holds a lock while the export runs: remove_export_leftovers() finds both after a killed run. An output
// path that is the database (or one of its side files), or lies inside a folder being
// archived, or names an existing entry that is not a regular file (a named pipe, a device, a
// socket, a folder or a link to one: file_io::require_replaceable, looked at again just before
// the rename), is refused before anything is written. The database copy leaves out the stored
// web-service token (`api_token`): the archive is meant to be kept or passed on.
//
// Ordinary failures come back in the result ("Enter a password to protect the backup.",
// "Choose at least one thing to include.", "Nothing to back up yet.", "Failed to create
// backup: " and the cause). Errors finding or creating the data folder, and a clean-up
// removal failing for a reason other than a missing file, propagate as exceptions.
BackupResult export_backup(const std::string& output_zip_path, const std::string& password,
                           const BackupScope& scope = {}, const ExportOptions& options = {});

// Makes the temporary database copy (a unique "*.db" file in `folder`, the export's work folder
// inside the data folder) and returns its path, or nullopt when there is no database file. The
// copy is taken with SQLite's online backup API from the calling thread's reading connection,
// inside one read transaction (app/db/database.h), so it is one consistent image of committed
// data including what still sits in the write-ahead log, made without waiting for a write in
// progress; `api_token` is then removed from it and the file rebuilt so no trace of the token
// remains. On failure the temporary file is removed and the error propagates.
std::optional<std::filesystem::path> _snapshot_database(const std::filesystem::path& folder);

// Drops the temporary files of every export running in this process (ExportFiles::discard):
// the process is about to end without waiting for them. Never throws.
void discard_running_exports() noexcept;

// Removes what exports that were killed left behind: their work folders in the data folder and
// the partial archive each recorded (only a file with the partial archive's own name pattern;
// never anything else). Exports still running, in this process or another, are left alone, and
// so is a work folder whose lock a killed process has not yet let go (its last thread may
// still be ending): the result counts those folders, for the caller to look again later.
// Best effort; never throws.
int remove_export_leftovers() noexcept;

// Writes every regular file below `source_dir` (at any depth) into `zf` as `arc_prefix` + "/" +
// its relative path with "/" between levels, and returns how many; a missing folder gives 0.
// Order: paths compare name by name from the first level, each name in lower case, code point
// by code point, a name that begins another sorting first (so "ab/z.pdf" comes before
// "ab-c/y.pdf", and "a.png" before "B.png"); names equal but for case keep a fixed order.
int _add_dir(zip::ZipWriter& zf, const std::filesystem::path& source_dir, const std::string& arc_prefix);

}  // namespace app::backup
