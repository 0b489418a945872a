#include "app/db/repositories/invoice_attachments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "app/config.h"
#include "app/db/repositories/errors.h"
#include "app/utils/file_io.h"
#include "app/utils/ids.h"
#include "app/utils/text.h"

namespace app::attachments_repo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) { file_io::throw_system_error(what, errno); }

bool is_plain_component(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;  // also ".", ".." and hidden names
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The n-th candidate name: the name itself for n = 1, else "stem (n)suffix".
std::string candidate_name(const std::string& filename, int n) {
  if (n == 1) return filename;
  return text::file_stem(filename) + " (" + std::to_string(n) + ")" + text::file_suffix(filename);
}

std::string clean_filename(const fs::path& source_path) {
  std::string name = source_path.filename().string();
  for (char& c : name) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  return name.empty() ? "attachment" : name;
}

// The first free candidate: no entry of that name exists and no row still names its path.
fs::path free_name(const fs::path& directory, const std::string& filename,
                   const std::set<std::string>& paths_in_rows) {
  for (int n = 1;; ++n) {
    const fs::path dest = directory / candidate_name(filename, n);
    if (paths_in_rows.count(dest.string()) == 0 && !entry_exists(dest)) return dest;
  }
}

void copy_all(int from, int to, const fs::path& source, const fs::path& dest) {
  switch (file_io::copy_all(from, to)) {
    case file_io::CopyResult::ok: return;
    case file_io::CopyResult::read_failed: throw_errno("Cannot read " + source.string());
    case file_io::CopyResult::write_failed: throw_errno("Cannot write " + dest.string());
  }
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

fs::path _attachments_dir(const std::string& invoice_id) {
  if (!is_plain_component(invoice_id)) throw repositories::BusinessRuleError(INVALID_FOLDER_ID);
  const fs::path dir = config::get_app_data_dir() / "attachments" / invoice_id;
  fs::create_directories(dir);
  return dir;
}

fs::path _unique_dest(const fs::path& directory, const std::string& filename) {
  return free_name(directory, filename, {});
}

std::string add_attachment(const std::string& invoice_id, const fs::path& source_path) {
  file_io::require_no_nul("Cannot read", source_path);
  const std::string filename = clean_filename(source_path);
  const fs::path directory = _attachments_dir(invoice_id);

  file_io::Fd source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw_errno("Cannot read " + source_path.string());

  // The copy is made under a temporary name and takes its final name only once its row is
  // committed, so a crash never leaves a partial file that looks like an attachment.
  fs::path temp;
  file_io::Fd out(file_io::create_temp(directory, ".partial-", temp));
  if (out.get() < 0) throw_errno("Cannot create a file in " + directory.string());
  file_io::RemoveUnlessReleased temp_guard(temp);
  copy_all(source.get(), out.get(), source_path, temp);
  if (::fsync(out.get()) != 0 || !out.close()) throw_errno("Cannot write " + temp.string());

  const std::string id = ids::new_id();
  database::Transaction tx;
  std::set<std::string> paths_in_rows;
  for (const Row& row : tx.db().query(
           "SELECT stored_path FROM invoice_attachments WHERE invoice_id = ?", {invoice_id})) {
    if (auto path = row["stored_path"].text()) paths_in_rows.insert(*path);
  }
  const fs::path dest = free_name(directory, filename, paths_in_rows);
  tx.db().execute(
      "INSERT INTO invoice_attachments (id, invoice_id, filename, stored_path, uploaded_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {id, invoice_id, dest.filename().string(), dest.string(), ids::now_iso()});
  tx.commit();
  if (!file_io::rename_no_replace(temp, dest)) {
    const int error = errno;
    database::Transaction undo;
    undo.db().execute("DELETE FROM invoice_attachments WHERE id = ?", {id});
    undo.commit();
    errno = error;
    throw_errno("Cannot write " + dest.string());
  }
  temp_guard.release();
  return id;
}

std::vector<Row> list_for_invoice(const std::string& invoice_id) {
  database::Lock lock;
  return lock.db().query(
      "SELECT * FROM invoice_attachments WHERE invoice_id = ? ORDER BY uploaded_at ASC",
      {invoice_id});
}

void remove_attachment(const std::string& attachment_id) {
  std::optional<std::string> stored_path;
  {
    database::Transaction tx;
    const auto row = tx.db().query_one(
        "SELECT stored_path FROM invoice_attachments WHERE id = ?", {attachment_id});
    if (!row) {
      tx.commit();
      return;
    }
    stored_path = (*row)["stored_path"].text();
    tx.db().execute("DELETE FROM invoice_attachments WHERE id = ?", {attachment_id});
    tx.commit();
  }
  if (stored_path) remove_quietly(*stored_path);
}

}  // namespace app::attachments_repo
