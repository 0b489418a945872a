// Data folder, connection, schema and migrations, settings, and the transaction guard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/db/database.h"
#include "app/db/database_files.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "support/file_size_limit.h"
#include "support/own_time.h"
#include "support/temp_dir.h"

namespace {

namespace db = app::database;
using testing_support::run_command;
using testing_support::ScopedEnv;
using testing_support::shell_quote;
using testing_support::TempDataDir;
using testing_support::TempDir;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql) {
  return run_command("sqlite3 " + shell_quote(file.string()) + " " + shell_quote(sql));
}

TEST(DataFolder, EnvironmentChoosesTheFolder) {
  TempDir tmp;
  {
    const auto nested = tmp.path() / "a" / "b" / "data";
    ScopedEnv data("HALVORY_DATA_DIR", nested.string());
    EXPECT_EQ(app::config::get_app_data_dir(), nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_EQ(mode_of(nested), 0700u);
    std::filesystem::remove_all(nested);
    EXPECT_EQ(app::config::get_db_path(), nested / "tarnlow.db");
    EXPECT_TRUE(std::filesystem::is_directory(nested));  // made again
  }
  for (const char* tail : {"/", "/."}) {  // the folder itself is private, however it is written
    const auto dir = tmp.path() / (std::string("slash") + (tail[1] == '.' ? "dot" : ""));
    ScopedEnv data("HALVORY_DATA_DIR", dir.string() + tail);
    app::config::get_app_data_dir();
    EXPECT_EQ(mode_of(dir), 0700u) << tail;
  }
  {
    ScopedEnv data("HALVORY_DATA_DIR", "");  // empty counts as unset
    ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "xdg").string());
    EXPECT_EQ(app::config::get_app_data_dir(), tmp.path() / "xdg" / "HalvoryTarnlow");
  }
  {
    ScopedEnv data("HALVORY_DATA_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (tmp.path() / "home").string());
    EXPECT_EQ(app::config::get_app_data_dir(), tmp.path() / "home" / ".local" / "share" / "HalvoryTarnlow");
  }
  const auto working = std::filesystem::current_path();
  std::filesystem::create_directory(tmp.path() / "cwd");
  std::filesystem::current_path(tmp.path() / "cwd");  // what a wrong answer makes lands in tmp
  for (const char* relative : {"xdg", "./xdg", "../xdg"}) {  // ignored, so the folder does not follow the working folder
    ScopedEnv data("HALVORY_DATA_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", relative);
    ScopedEnv home("HOME", (tmp.path() / "home").string());
    EXPECT_EQ(app::config::get_app_data_dir(), tmp.path() / "home" / ".local" / "share" / "HalvoryTarnlow")
        << relative;
  }
  std::filesystem::current_path(working);
  {
    std::ofstream(tmp.path() / "file") << "x";
    ScopedEnv data("HALVORY_DATA_DIR", (tmp.path() / "file").string());
    EXPECT_THROW(app::config::get_app_data_dir(), std::filesystem::filesystem_error);
  }
}

// Under a umask that leaves new folders open, every folder made on the way to the data folder
// is private too: one that others may write would let them rename the data folder away. The
// account command makes the folder as the program does.
TEST(DataFolder, EveryFolderMadeOnTheWayIsPrivateWhateverTheUmask) {
  TempDir tmp;
  const testing_support::ScopedUmask open_umask(0);
  const auto expect_private = [](const std::vector<std::filesystem::path>& made) {
    for (const auto& dir : made) EXPECT_EQ(mode_of(dir), 0700u) << dir;
  };
  {
    ScopedEnv data("HALVORY_DATA_DIR", (tmp.path() / "fresh" / "deeper" / "data").string());
    app::config::get_app_data_dir();
    expect_private({tmp.path() / "fresh", tmp.path() / "fresh" / "deeper", tmp.path() / "fresh" / "deeper" / "data"});
  }
  {
    std::filesystem::create_directory(tmp.path() / "home");
    ::chmod((tmp.path() / "home").c_str(), 0755);
    ScopedEnv data("HALVORY_DATA_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (tmp.path() / "home").string());
    app::config::get_app_data_dir();
    const auto local = tmp.path() / "home" / ".local";
    expect_private({local, local / "share", local / "share" / "HalvoryTarnlow"});
    EXPECT_EQ(mode_of(tmp.path() / "home"), 0755u);  // an existing folder stays as it is
  }
  {
    const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "halvory-tarnlow-account";
    const auto data = tmp.path() / "account" / "deeper" / "data";
    run_command("umask 000 && echo https://tarnlow.example.org | HALVORY_DATA_DIR=" + shell_quote(data.string()) +
                " " + shell_quote(tool.string()) + " set-base-url");
    expect_private({tmp.path() / "account", tmp.path() / "account" / "deeper", data});
  }
}

// A refused start leaves no folder that was not there: the data folder and the parents made
// on the way to it go again, whether the claim's own check refused it or the start gave up
// later, but only while empty, and never one that was there.
TEST(DataFolder, ARefusedClaimRemovesOnlyTheFoldersItMade) {
  TempDir tmp;
  const auto refuse = [] { throw std::runtime_error("refused"); };
  const auto data = tmp.path() / "fresh" / "deeper" / "data";
  {
    ScopedEnv env("HALVORY_DATA_DIR", data.string());
    EXPECT_THROW(app::config::claim_data_dir(refuse), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "fresh"));

    auto claim = app::config::claim_data_dir();
    EXPECT_TRUE(std::filesystem::is_directory(data));
    claim.give_up();
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "fresh"));

    auto kept = app::config::claim_data_dir();
    std::ofstream(tmp.path() / "fresh" / "deeper" / "put there since") << "x";
    kept.give_up();
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "fresh" / "deeper" / "put there since"));
  }
  {
    std::filesystem::create_directories(tmp.path() / "there");
    ScopedEnv env("HALVORY_DATA_DIR", (tmp.path() / "there").string());
    EXPECT_THROW(app::config::claim_data_dir(refuse), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "there"));
  }
}

TEST(DataFolder, AssetsShippedBesideTheExecutable) {
  EXPECT_TRUE(std::filesystem::exists(app::config::icon_path()));
  const auto pngs = app::config::icon_png_paths();
  ASSERT_EQ(pngs.size(), 4u);
  EXPECT_EQ(pngs[0].filename(), "icon-256.png");
  EXPECT_EQ(pngs[3].filename(), "icon-16.png");
  for (const auto& p : pngs) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

TEST(Connection, FreshDatabaseIsPrivateAndComplete) {
  TempDataDir data;
  db::Connection& conn = db::get_connection();
  EXPECT_EQ(&conn, &db::get_connection());
  db::set_config("k", "v");  // forces the WAL file into existence
  const auto dbfile = data.path() / "tarnlow.db";
  EXPECT_EQ(mode_of(dbfile), 0600u);
  EXPECT_EQ(mode_of(dbfile.string() + "-wal"), 0600u);
  const std::string tables = sqlite3_cli(
      dbfile, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
              "WHERE type='table' ORDER BY name)");
  EXPECT_EQ(tables,
            "app_config,customers,expense_categories,expenses,invoice_attachments,invoice_items,"
            "invoices,payments,services\n");
  EXPECT_EQ(conn.query_one("PRAGMA journal_mode")->at(0).text(), "wal");
  EXPECT_EQ(conn.query_one("PRAGMA foreign_keys")->at(0).integer(), 1);
}

TEST(Connection, OldDatabaseGainsTheFourColumnsInOrder) {
  TempDataDir data;
  const auto dbfile = data.path() / "tarnlow.db";
  // An older schema without the four late bill columns, holding one bill.
  sqlite3_cli(dbfile,
              "CREATE TABLE customers (id TEXT PRIMARY KEY, customer_code TEXT, name TEXT NOT NULL, "
              "mobile TEXT, email TEXT, company TEXT, address TEXT, updated_at TEXT, dirty INTEGER);"
              "CREATE TABLE invoices (id TEXT PRIMARY KEY, customer_id TEXT, invoice_no TEXT, "
              "date TEXT, awb TEXT, service TEXT, qty_weight TEXT, amount REAL, paid_amount REAL, "
              "due_amount REAL, note TEXT, updated_at TEXT, dirty INTEGER);"
              "INSERT INTO customers (id, name) VALUES ('c1', 'Rahim');"
              "INSERT INTO invoices (id, customer_id, invoice_no, amount) VALUES ('i1', 'c1', 'INV-1', 10);");
  db::get_connection();
  db::close_connection();
  const std::string columns = sqlite3_cli(
      dbfile, "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('invoices') WHERE cid >= 13");
  EXPECT_EQ(columns, "total_package:TEXT,gross_weight:TEXT,shipment_mode:TEXT,awb_date:TEXT\n");
  EXPECT_EQ(sqlite3_cli(dbfile, "SELECT invoice_no, total_package IS NULL, awb_date IS NULL FROM invoices"),
            "INV-1|1|1\n");

  // A second start changes nothing: same schema text, same rows.
  const std::string schema_before = sqlite3_cli(dbfile, "SELECT group_concat(sql, ';') FROM sqlite_master");
  db::get_connection();
  db::close_connection();
  EXPECT_EQ(sqlite3_cli(dbfile, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema_before);
  EXPECT_EQ(sqlite3_cli(dbfile, "SELECT count(*) FROM invoices"), "1\n");
}

TEST(Connection, FailedOpenIsNotRegisteredAndIsRetried) {
  TempDataDir data;
  const auto dbfile = data.path() / "tarnlow.db";
  std::ofstream(dbfile) << std::string(4096, 'x');  // not a database
  EXPECT_THROW(db::get_connection(), db::DatabaseError);
  EXPECT_THROW(db::get_connection(), db::DatabaseError);  // tried again, not half-built
  std::filesystem::remove(dbfile);
  EXPECT_NO_THROW(db::get_connection());
  EXPECT_EQ(db::get_config("x", "d"), "d");
}

// Only a database of ours is brought to our schema; another program's is refused, naming the
// file, and left exactly as it was. An empty file, a half-made database of ours (a first start
// killed in the schema script) and ours with a table more are ours.
TEST(Connection, AnotherProgramsDatabaseIsRefusedAndLeftAlone) {
  const struct {
    const char* name;
    const char* sql;  // run on a new file first; empty: an empty file
    bool ours;
  } cases[] = {
      {"empty file", "", true},
      {"half-made, ours", "CREATE TABLE app_config (key TEXT PRIMARY KEY, value TEXT)", true},
      {"ours with one table more", "CREATE TABLE notes (text TEXT)", true},
      {"another program's", "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('x')", false},
      {"another program's with a customers table", "CREATE TABLE customers (id TEXT); CREATE TABLE orders (id TEXT)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataDir data;
    const auto dbfile = data.path() / "tarnlow.db";
    std::ofstream(dbfile).close();
    if (std::string(c.name).rfind("ours", 0) == 0) {  // made by a start of ours first
      db::get_connection();
      db::close_connection();
    }
    if (*c.sql != '\0') sqlite3_cli(dbfile, c.sql);
    const std::string before = testing_support::read_all(dbfile);
    if (c.ours) {
      EXPECT_NO_THROW(db::get_connection());
      EXPECT_EQ(db::get_config("x", "d"), "d");
      db::close_connection();
      continue;
    }
    try {
      db::get_connection();
      ADD_FAILURE() << "opened";
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open the database " + dbfile.string() +
                                           ": it is another program's database, not Halvory Tarnlow's");
    }
    EXPECT_EQ(testing_support::read_all(dbfile), before);
    EXPECT_FALSE(std::filesystem::exists(dbfile.string() + "-wal"));
  }
}

// Statements are kept prepared between runs: a kept one must follow a schema change, run
// again after it failed, never hold a read open, and be finalized when the connection closes
// (SQLite removes the WAL file only when nothing of the connection is left).
TEST(Connection, KeptStatementsFollowTheSchemaAndCloseCleanly) {
  TempDataDir data;
  db::Connection& conn = db::get_connection();
  conn.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  const char* insert = "INSERT INTO t (id, name) VALUES (?, ?)";
  const char* select = "SELECT * FROM t ORDER BY id";
  conn.execute(insert, {1, "a"});
  EXPECT_EQ(conn.query(select).at(0).columns().size(), 2u);

  conn.execute("ALTER TABLE t ADD COLUMN note TEXT");
  const std::vector<db::Row> rows = conn.query(select);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].has("note"));

  EXPECT_THROW(conn.execute(insert, {1, "dup"}), db::DatabaseError);            // unique id
  EXPECT_THROW(conn.execute(insert, {2, db::Value()}), db::DatabaseError);      // NOT NULL
  EXPECT_EQ(conn.execute(insert, {2, "b"}), 1);
  EXPECT_EQ(conn.query(select).size(), 2u);

  // Another connection can write and checkpoint: no kept statement holds a read.
  const auto dbfile = data.path() / "tarnlow.db";
  sqlite3_cli(dbfile, "INSERT INTO t (id, name) VALUES (3, 'c'); PRAGMA wal_checkpoint(TRUNCATE);");
  EXPECT_EQ(conn.query(select).size(), 3u);

  db::close_connection();
  EXPECT_FALSE(std::filesystem::exists(dbfile.string() + "-wal"));
}

TEST(Settings, NullRowMissingRowAndDefault) {
  TempDataDir data;
  EXPECT_EQ(db::get_config("k"), std::nullopt);
  EXPECT_EQ(db::get_config("k", "dflt"), "dflt");
  db::set_config("k", std::nullopt);
  EXPECT_EQ(db::get_config("k", "dflt"), std::nullopt);  // the row exists and holds NULL
  db::set_config("k", "");
  EXPECT_EQ(db::get_config("k", "dflt"), "");
  db::set_config("k", "second");
  EXPECT_EQ(db::get_config("k"), "second");
  EXPECT_EQ(db::get_connection().query_one("SELECT count(*) AS n FROM app_config WHERE key='k'")->integer("n"), 1);
  db::delete_config("k");
  EXPECT_EQ(db::get_config("k", "dflt"), "dflt");
  // Text that looks like SQL is only ever a value.
  db::set_config("x'); DROP TABLE customers; --", "\u09ac\u09be\u0982\u09b2\u09be");
  EXPECT_EQ(db::get_config("x'); DROP TABLE customers; --"), "\u09ac\u09be\u0982\u09b2\u09be");
}

TEST(Transaction, FailureRollsBackEverythingNestedIncluded) {
  TempDataDir data;
  auto count = [] {
    return *db::get_connection().query_one("SELECT count(*) AS n FROM app_config")->integer("n");
  };
  try {
    db::Transaction tx;
    db::set_config("a", "1");  // joins the outer transaction
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(), 0);

  {
    db::Transaction outer;
    try {
      db::Transaction inner;
      inner.db().execute("INSERT INTO app_config (key, value) VALUES ('b', '1')");
      throw std::runtime_error("inner fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_THROW(outer.commit(), db::DatabaseError);  // the outer cannot commit half a job
  }
  EXPECT_EQ(count(), 0);

  {
    db::Transaction outer;
    db::set_config("c", "1");
    db::set_config("d", "1");
    outer.commit();
  }
  EXPECT_EQ(count(), 2);
}

TEST(Transaction, ThreadsNeverCommitEachOthersHalfWork) {
  TempDataDir data;
  db::get_connection();
  std::atomic<bool> stop{false};
  // One thread keeps opening a transaction that writes and then fails.
  std::thread failing([&] {
    while (!stop) {
      try {
        db::Transaction tx;
        tx.db().execute("INSERT INTO app_config (key, value) VALUES (?, 'half')", {app::database::Value("half-" + std::to_string(std::rand()))});
        throw std::runtime_error("fails after its first write");
      } catch (const std::runtime_error&) {
      }
    }
  });
  for (int i = 0; i < 200; ++i) db::set_config("good-" + std::to_string(i), "1");
  stop = true;
  failing.join();
  auto& conn = db::get_connection();
  EXPECT_EQ(conn.query_one("SELECT count(*) AS n FROM app_config WHERE value = 'half'")->integer("n"), 0);
  EXPECT_EQ(conn.query_one("SELECT count(*) AS n FROM app_config WHERE value = '1'")->integer("n"), 200);
  EXPECT_EQ(conn.query_one("PRAGMA integrity_check")->at(0).text(), "ok");
}

// A long write of one thread (a first pull) never holds up another thread's reads: they see the
// data committed before it, at once, and one ReadSnapshot reads one snapshot; the thread's own
// write is seen by its next read even inside a ReadSnapshot.
TEST(Transaction, ReadsNeverWaitForAnotherThreadsWrite) {
  using namespace std::chrono_literals;
  TempDataDir data;
  db::set_config("k", "before");
  std::promise<void> written;
  std::promise<void> release;
  std::thread writer([&] {
    db::Transaction tx;
    db::set_config("k", "during");
    written.set_value();
    release.get_future().wait_for(20s);  // bounded, should the reads below wait for this
    tx.commit();
  });
  written.get_future().wait();
  const testing_support::OwnTime start;  // a wait for the writer counts whole, the machine's load not
  EXPECT_EQ(db::get_config("k"), "before");
  // A read that waits for the writer is held the whole 20 s; the read takes far less than 2 s.
  EXPECT_LT(start.elapsed(), 2s);
  {
    db::ReadSnapshot snapshot;
    const auto read = [&] { return snapshot.db().query_one("SELECT value FROM app_config WHERE key = 'k'")->text("value"); };
    EXPECT_EQ(read(), "before");
    release.set_value();
    writer.join();
    EXPECT_EQ(read(), "before");  // the same snapshot for its whole scope
    db::set_config("mine", "1");  // ends it: what this thread writes, it reads next
    EXPECT_EQ(read(), "during");
    EXPECT_EQ(snapshot.db().query_one("SELECT value FROM app_config WHERE key = 'mine'")->text("value"), "1");
  }
  EXPECT_EQ(db::get_config("k"), "during");
}

namespace limits {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A database of ours that a run, killed after writing `note_bytes` into it, left with its
// write-ahead log not yet copied into the database file.
void killed_run_database(std::size_t note_bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    db::get_connection().execute("PRAGMA wal_autocheckpoint = 0");
    db::set_config("note", std::string(note_bytes, 'n'));
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace limits

// Under a limit on the size of files (ulimit -f) a database without room for its next writes
// is refused before SQLite opens anything: a new one in an empty folder, one larger than the
// limit, one whose killed run's log would fill it past the limit, an empty database file beside
// a log (which SQLite deletes when it opens one). The message names the limit as
// `ulimit -f` counts it and what the database needs; the folder stays exactly as it was.
TEST(Connection, NoRoomUnderTheFileSizeLimitIsRefusedBeforeAnythingIsMade) {
  using limits::names_in;
  const struct {
    const char* name;
    std::size_t note_bytes;  // a database holding a note this long is there; 0: none
    bool killed_run;         // ... left with its log by a killed run
    rlim_t limit;
    std::string says;  // after "Cannot open the database <db>: a limit on the size of files (100 KB, ulimit -f)"
    bool emptied = false;  // the database file emptied since
  } cases[] = {
      {"an empty folder", 0, false, 100 * 1024, " leaves it no room: a new database needs at least "},
      {"a database larger than the limit", 160000, false, 100 * 1024, " leaves it no room: the database ("},
      {"a killed run's log", 160000, true, 200 * 1024, " leaves it no room: the database ("},
      {"an empty database file beside a log", 160000, true, 100 * 1024,
       " leaves it no room: a new database needs at least ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataDir data;
    const auto dbfile = data.path() / "tarnlow.db";
    if (c.killed_run) {
      limits::killed_run_database(c.note_bytes);
    } else if (c.note_bytes > 0) {
      db::set_config("note", std::string(c.note_bytes, 'n'));
      db::set_config("other", std::string(c.note_bytes / 2, 'o'));
      db::close_connection();
    }
    if (c.emptied) std::filesystem::resize_file(dbfile, 0);
    const auto names_before = names_in(data.path());
    const std::string db_before = testing_support::read_all(dbfile);
    const std::string wal_before = testing_support::read_all(dbfile.string() + "-wal");
    {
      const testing_support::ScopedFileSizeLimit limited(c.limit);
      for (const auto& open : {std::function<void()>(db::require_writable_database), std::function<void()>([] { db::get_connection(); })}) {
        try {
          open();
          ADD_FAILURE() << "not refused";
        } catch (const db::DatabaseError& e) {
          EXPECT_THAT(e.what(), testing::StartsWith("Cannot open the database " + dbfile.string() +
                                                    ": a limit on the size of files (" + std::to_string(c.limit / 1024) +
                                                    " KB, ulimit -f)" + c.says));
          EXPECT_THAT(e.what(), testing::HasSubstr(c.killed_run && !c.emptied ? " once its write-ahead log is copied in) needs at least "
                                                                : " needs at least "));
          EXPECT_THAT(e.what(), testing::HasSubstr(" KB.\n\nRaise the limit to "));
        }
      }
    }
    EXPECT_EQ(names_in(data.path()), names_before);
    EXPECT_EQ(testing_support::read_all(dbfile), db_before);
    EXPECT_EQ(testing_support::read_all(dbfile.string() + "-wal"), wal_before);
  }
}

// The room asked for is what the database is, 512 KB more: exactly that starts, and works.
TEST(Connection, ADatabaseWithItsRoomUnderTheFileSizeLimitStarts) {
  TempDataDir data;
  db::set_config("note", std::string(160000, 'n'));
  db::close_connection();
  const auto size = std::filesystem::file_size(data.path() / "tarnlow.db");
  {
    const testing_support::ScopedFileSizeLimit limited(size + 512 * 1024 - 1);
    EXPECT_THROW(db::get_connection(), db::DatabaseError);
  }
  const testing_support::ScopedFileSizeLimit limited(size + 512 * 1024);
  EXPECT_NO_THROW(db::get_connection());
  EXPECT_NO_THROW(db::set_config("after", "yes"));
}

// Saves under a limit on the size of files far above the database: the write-ahead log is
// copied into the database often enough that it never reaches the limit (SQLite's own 1000
// pages, 4 MB, would stop a save long before the database itself grows near it), also when a
// parent lowers the limit after the start.
TEST(Connection, SavesUnderAFileSizeLimitKeepTheLogBelowIt) {
  for (const bool lowered_after_start : {false, true}) {
    SCOPED_TRACE(lowered_after_start ? "lowered after the start" : "set before the start");
    TempDataDir data;
    db::get_connection();
    if (!lowered_after_start) db::close_connection();
    const testing_support::ScopedFileSizeLimit limited(1024 * 1024);
    std::uintmax_t largest_log = 0;
    for (int i = 0; i < 600; ++i) {
      ASSERT_NO_THROW(db::set_config("note", std::to_string(i) + std::string(3000, 'n'))) << "save " << i;
      largest_log = std::max(largest_log, std::filesystem::file_size(data.path() / "tarnlow.db-wal"));
    }
    EXPECT_LE(largest_log, 512u * 1024);
    EXPECT_EQ(db::get_config("note")->substr(0, 3), "599");
  }
}

// The need a refused start names, in KB: "... needs at least 1812 KB."; 0 when it names none.
std::uint64_t needed_kb(const std::string& message) {
  std::smatch m;
  return std::regex_search(message, m, std::regex("needs at least ([0-9]+) KB")) ? std::stoull(m[1]) : 0;
}

// What a start under `limit` (the soft limit; the hard one stays) says: "" when it starts.
std::string start_under(rlim_t limit) {
  const testing_support::ScopedFileSizeLimit limited(limit);
  try {
    db::require_writable_database();
    db::get_connection();
    return "";
  } catch (const db::DatabaseError& e) {
    return e.what();
  }
}

// The checksums of `files`, as sha256sum gives them.
std::string checksums(const std::vector<std::string>& files) {
  std::string command = "sha256sum";
  for (const auto& file : files) command += " " + shell_quote(file);
  return run_command(command);
}

// A run killed with its write-ahead log (1.5 MB, mostly pages it rewrote) not copied into a
// database of 1.3 MB: the start names the database once the log is copied into it (as SQLite
// then makes it, also when the log's last frame was torn by the kill, or damaged in the middle
// of its page) with room for the saves. Reading that, even under `ulimit -f 1`, leaves the
// database and its log byte for byte as they were and makes no -shm. At exactly the limit it
// advises, the start copies the log and empties it, and a day's saves go through in that run:
// thirty expenses with notes of 4,000 Bengali characters, and a bill with items, its advance
// and a payment. A run without saves leaves the next start asking no more.
TEST(Connection, AKilledRunsLogLeavesAStartAtTheAdvisedLimitRoomForTheSaves) {
  enum class LastFrame { whole, torn, damaged };
  for (const LastFrame last : {LastFrame::whole, LastFrame::torn, LastFrame::damaged}) {
    const bool last_lost = last != LastFrame::whole;  // the last transaction, torn or damaged
    SCOPED_TRACE(last == LastFrame::whole  ? "whole log"
                 : last == LastFrame::torn ? "last frame torn"
                                           : "last frame damaged");
    TempDataDir data;
    const auto dbfile = data.path() / "tarnlow.db";
    const auto log = dbfile.string() + "-wal";
    for (int i = 0; i < 13; ++i) db::set_config("letterhead " + std::to_string(i), std::string(100000, 'a' + i));
    db::close_connection();
    const pid_t child = ::fork();
    if (child == 0) {
      db::get_connection().execute("PRAGMA wal_autocheckpoint = 0");
      for (int i = 0; i < 15; ++i) db::set_config("letterhead " + std::to_string(i % 3), std::string(100000, 'A' + i));
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove(dbfile.string() + "-shm");
    if (last == LastFrame::torn) std::filesystem::resize_file(log, std::filesystem::file_size(log) - 2000);
    if (last == LastFrame::damaged) {  // bytes flipped in the middle of the last frame's page
      std::fstream file(log, std::ios::in | std::ios::out | std::ios::binary);
      const std::streamoff middle = static_cast<std::streamoff>(std::filesystem::file_size(log)) - 4096 / 2;
      std::string bytes(16, '\0');
      file.seekg(middle);
      file.read(bytes.data(), 16);
      for (char& b : bytes) b = static_cast<char>(~b);
      file.seekp(middle);
      file.write(bytes.data(), 16);
    }
    ASSERT_GT(std::filesystem::file_size(log), 1400u * 1024);
    ASSERT_GT(std::filesystem::file_size(dbfile), 1250u * 1024);

    const std::string sums = checksums({dbfile.string(), log});
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{100 * 1024}}) {
      EXPECT_THAT(start_under(limit), testing::HasSubstr(" once its write-ahead log is copied in) needs at least "));
      EXPECT_EQ(checksums({dbfile.string(), log}), sums) << limit;
      EXPECT_FALSE(std::filesystem::exists(dbfile.string() + "-shm")) << limit;
    }
    const std::string refused = start_under(100 * 1024);
    const std::uint64_t advised = needed_kb(refused);
    ASSERT_GT(advised, 0u) << refused;
    std::smatch named;
    EXPECT_TRUE(std::regex_search(refused, named,
                                  std::regex("the database \\(([0-9]+) KB once its write-ahead log is copied in\\) "
                                             "needs at least")))
        << refused;
    const std::uint64_t copied_kb = named.empty() ? 0 : std::stoull(named[1]);
    EXPECT_EQ(advised, copied_kb + 512) << refused;

    ASSERT_EQ(start_under(advised * 1024), "");
    EXPECT_LT(std::filesystem::file_size(log), 64u * 1024);  // emptied; the start's own write check since
    EXPECT_EQ((std::filesystem::file_size(dbfile) + 1023) / 1024, copied_kb);
    EXPECT_EQ(db::get_config("letterhead 2"), std::string(100000, last_lost ? 'A' + 11 : 'A' + 14));
    if (last_lost) {  // the saves in the next run: one without saves leaves the next start asking no more
      db::close_connection();
      ASSERT_EQ(start_under(advised * 1024), "");
    }

    const testing_support::ScopedFileSizeLimit limited(advised * 1024);
    std::string note;
    while (note.size() < 4000 * 3) note += "\u0995";  // ক: 4,000 characters of three bytes
    for (int i = 0; i < 30; ++i) {
      ASSERT_NO_THROW(app::expenses_repo::create_expense("2025-03-01", "Office Rent", 100 + i, note)) << "expense " << i;
    }
    const auto save_bill = [] {
      app::invoices_repo::NewInvoice bill;
      bill.customer_id = app::customers_repo::create_customer({.customer_code = "CUS-001", .name = "Alpha"});
      bill.invoice_no = "INV-001";
      bill.date = "2025-03-01";
      bill.items = {{"Customs duty", 15000}, {"Transport", 2500}, {"Handling", 800}};
      bill.paid_now = 5000;
      app::invoices_repo::record_payment(app::invoices_repo::create_invoice(bill), "2025-03-02", 3000);
    };
    ASSERT_NO_THROW(save_bill());
    EXPECT_EQ(app::expenses_repo::list_all(100).size(), 30u);
  }
}

// Another program holding a read on the database beside a killed run's log keeps the start
// from emptying the log (SQLite cannot restart a log a reader uses): the saves would append to
// it until a limit on the size of files stops one. Under a limit the start says that another
// program has the database, and leaves the database and its log as they were; without one it
// starts with the copy held back, and the saves go through while the read is held.
TEST(Connection, ALogCopyHeldBackByAnotherProgramsReadIsNamedUnderALimitAndWaitedForWithout) {
  TempDataDir data;
  const auto dbfile = data.path() / "tarnlow.db";
  const auto log = dbfile.string() + "-wal";
  limits::killed_run_database(1000000);
  ASSERT_GT(std::filesystem::file_size(log), 1000000u);
  int ready[2] = {-1, -1};
  int finish[2] = {-1, -1};
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {  // the other program: one read held until the test lets it go
    ::close(ready[0]);
    ::close(finish[1]);
    sqlite3* raw = nullptr;
    const bool held = sqlite3_open_v2(dbfile.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM app_config", nullptr, nullptr, nullptr) == SQLITE_OK;
    char said = held ? 'y' : 'n';
    if (::write(ready[1], &said, 1) != 1 || ::read(finish[0], &said, 1) < 0) std::_Exit(1);
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(finish[0]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  const auto log_before = std::filesystem::file_size(log);

  const std::string sums = checksums({dbfile.string(), log});
  for (const rlim_t limit : {rlim_t{100 * 1024}, rlim_t{100 * 1024 * 1024}}) {
    EXPECT_EQ(start_under(limit), "Cannot open the database " + dbfile.string() + ": " + db::DATABASE_IN_USE) << limit;
  }
  EXPECT_EQ(checksums({dbfile.string(), log}), sums);

  ASSERT_NO_THROW(db::get_connection());
  EXPECT_GE(std::filesystem::file_size(log), log_before);  // held back: not emptied
  for (int i = 0; i < 30; ++i) {
    ASSERT_NO_THROW(app::expenses_repo::create_expense("2025-03-01", "Office Rent", 100 + i, "note")) << i;
  }
  ::close(finish[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_EQ(app::expenses_repo::list_all(100).size(), 30u);
  EXPECT_EQ(db::get_config("note"), std::string(1000000, 'n'));
}

// In a process of its own (a hard limit once lowered stays so): a start on a new database
// under the soft limit `soft` and the hard limit `hard`; its refusal goes to stderr.
[[noreturn]] void start_under_hard_limit(rlim_t soft, rlim_t hard) {
  TempDataDir data;
  db::get_connection();
  db::close_connection();
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{soft, hard};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
  try {
    db::require_writable_database();
  } catch (const db::DatabaseError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(needed_kb(e.what()) > soft / 1024 ? 0 : 4);
  }
  std::_Exit(5);
}

// A need above the hard limit cannot be met with `ulimit -f`: the box says who can raise it.
TEST(ConnectionDeathTest, ANeedAboveTheHardLimitSaysWhoCanRaiseIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    rlim_t hard;
    const char* says;
    const char* never;  // advice that cannot work
  } cases[] = {
      {100 * 1024,
       " KB.\n\nThe hard limit (100 KB, ulimit -H -f) is below that: only a new login, or the administrator, can "
       "raise it.",
       "ulimit -f [0-9]"},
      {100 * 1024 * 1024, " KB.\n\nRaise the limit to ", "hard limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hard);
    const auto message = testing::AllOf(testing::HasSubstr(c.says), testing::Not(testing::ContainsRegex(c.never)));
    EXPECT_EXIT(start_under_hard_limit(100 * 1024, c.hard), testing::ExitedWithCode(0), message);
  }
}

// A write that the limit stops while the program runs (a parent lowered it) says so, not only
// "disk I/O error"; nothing of it is stored, and once the limit is raised the same write goes
// through on the same connection.
TEST(Connection, AWriteStoppedByTheFileSizeLimitSaysSoAndStoresNothing) {
  TempDataDir data;
  db::set_config("kept", "before");
  try {
    const testing_support::ScopedFileSizeLimit limited(4 * 1024);
    db::Transaction tx;
    tx.db().execute("INSERT INTO app_config (key, value) VALUES ('typed', ?)", {std::string(20000, 't')});
    tx.db().execute("UPDATE app_config SET value = 'changed' WHERE key = 'kept'");
    tx.commit();
    ADD_FAILURE() << "saved past the limit";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "disk I/O error: a limit on the size of files (4 KB, ulimit -f) stopped the write, and nothing of it was "
              "saved");
  }
  EXPECT_EQ(db::get_config("typed"), std::nullopt);
  EXPECT_EQ(db::get_config("kept"), "before");
  db::set_config("typed", "again");
  EXPECT_EQ(db::get_config("typed"), "again");
  EXPECT_EQ(db::get_connection().query_one("PRAGMA integrity_check")->at(0).text(), "ok");
}

// A write stopped by the limit on the size of files that SQLite reports without EFBIG (a
// short write is SQLITE_FULL with no error number) is still told as the limit's when the file
// at the limit is the rollback journal, the database and its log being well below it: another
// program's transaction here, its journal holding every page of a 2.4 MB database.
TEST(Connection, AWriteStoppedAtTheRollbackJournalIsTheLimits) {
  TempDir dir;
  const auto file = dir.path() / "journal.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close_v2);
  ASSERT_EQ(sqlite3_exec(conn.get(),
                         "CREATE TABLE t (x); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
                         "600) INSERT INTO t SELECT randomblob(3500) FROM c; BEGIN; DELETE FROM t",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto journal = std::filesystem::file_size(file.string() + "-journal");
  const auto database = std::filesystem::file_size(file);
  const std::uint64_t frame = 24 + 4096;
  ASSERT_GT(journal, database + frame);  // a page and more above the database
  ASSERT_EQ(sqlite3_system_errno(conn.get()), 0);
  const testing_support::ScopedFileSizeLimit limited(journal);
  EXPECT_TRUE(db::stopped_by_file_size_limit(conn.get(), SQLITE_FULL));
  EXPECT_TRUE(db::stopped_by_file_size_limit(conn.get(), SQLITE_IOERR));
  EXPECT_FALSE(db::stopped_by_file_size_limit(conn.get(), SQLITE_CONSTRAINT));
}

// A refused open leaves the files as it found them: it copies no log into the database (a
// killed writer's, of another program here) and removes the side files it made.
TEST(Connection, ARefusedOpenCopiesNoLogAndRemovesWhatItMade) {
  TempDataDir data;
  const auto dbfile = data.path() / "tarnlow.db";
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* raw = nullptr;
    sqlite3_open(dbfile.c_str(), &raw);
    sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE songs (title TEXT);"
                      "INSERT INTO songs VALUES ('x')", nullptr, nullptr, nullptr);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::filesystem::remove(dbfile.string() + "-shm");  // SQLite makes it again from the log
  const std::string db_before = testing_support::read_all(dbfile);
  const std::string wal_before = testing_support::read_all(dbfile.string() + "-wal");
  ASSERT_FALSE(wal_before.empty());

  EXPECT_THROW(db::get_connection(), db::DatabaseError);
  EXPECT_EQ(limits::names_in(data.path()), (std::vector<std::string>{"tarnlow.db", "tarnlow.db-wal"}));
  EXPECT_EQ(testing_support::read_all(dbfile), db_before);
  EXPECT_EQ(testing_support::read_all(dbfile.string() + "-wal"), wal_before);
}

}  // namespace
