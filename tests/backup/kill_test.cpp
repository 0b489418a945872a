// kill -9 at chosen and at random instants of the file work (logo and letterhead copies,
// attachments added and removed, backup exports), each run in a child process: after each
// kill the next start's sweep leaves no file of ours behind, no file without its row and no
// row without its whole file. TARNLOW_RANDOM_KILLS sets the number of random kills (default
// 12; the long run uses 100 or more).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/backup.h"
#include "app/config.h"
#include "app/custom_layout.h"
#include "app/db/database.h"
#include "app/db/repositories/invoice_attachments.h"
#include "app/printing/settings.h"
#include "app/ui/leftover_sweep.h"
#include "app/utils/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace attachments = app::attachments_repo;
using testing_support::read_all;
using testing_support::write_file_bytes;

// The files the work copies: two versions of the logo and of the letterhead, of different
// sizes, so that a copy that is not whole, or mixed, shows.
struct Sources {
  testing_support::TempDir dir;
  const fs::path attachment = dir.path() / "slip.pdf";
  const fs::path logo_a = dir.path() / "logo-a.png";
  const fs::path logo_b = dir.path() / "logo-b.png";
  const fs::path head_a = dir.path() / "head-a.png";
  const fs::path head_b = dir.path() / "head-b.png";
  Sources() {
    write_file_bytes(attachment, std::string(4 << 20, 's'));
    write_file_bytes(logo_a, std::string(2 << 20, 'a'));
    write_file_bytes(logo_b, std::string(3 << 20, 'b'));
    write_file_bytes(head_a, std::string(2 << 20, 'h'));
    write_file_bytes(head_b, std::string(3 << 20, 'H'));
  }
};

// One data folder with the backup's destination folder beside it.
struct Office {
  testing_support::TempDataDir data;
  testing_support::TempDir out;
  fs::path backup() const { return out.path() / "backup.zip"; }
};

// The work, as the screens do it.
void choose_logo(const fs::path& source) {
  const fs::path dest = app::config::get_app_data_dir() / "branding" / "logo.png";
  fs::create_directories(dest.parent_path());
  if (const auto staged = app::file_io::stage_copy(source, dest)) staged->place();
  app::printing::set_configured_logo_path(dest.string());
}

void upload_letterhead(const fs::path& source) { app::custom_layout::set_background_image(source.string()); }

std::vector<std::string> attachment_ids() {
  std::vector<std::string> ids;
  for (const auto& row : attachments::list_for_invoice("bill-1")) ids.push_back(*row.text("id"));
  return ids;
}

void export_backup(const Office& office) {
  const auto result = app::backup::export_backup(office.backup().string(), "pw");
  if (!result.ok) throw std::runtime_error(result.error.value_or("?"));
}

// The checkpoint the child is killed at, and how many of its passes to let by first.
std::string kill_at;
int passes_left = 0;

void kill_at_checkpoint(std::string_view where) {
  if (where == kill_at && passes_left-- == 0) ::raise(SIGKILL);
}

// Runs `work` in a child process (its own database connection) and returns its pid.
pid_t start_child(const std::function<void()>& work) {
  app::database::close_connection();
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      ::_exit(2);
    }
    ::_exit(0);
  }
  return pid;
}

// Waits for the child; true when kill -9 ended it.
bool killed(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The sweep of the next start, then every file in the data folder checked: the database, the
// logo and the letterhead (each a whole copy of one of its sources), and the attachments that
// rows name (each a whole copy); nothing else. Every row's file exists; the stored logo and
// letterhead paths name existing files; no work folder; beside the backup nothing of ours.
void expect_only_whole_files_with_rows(const Office& office, const Sources& src) {
  EXPECT_EQ(app::ui::remove_leftovers(fs::file_time_type::clock::now() + std::chrono::seconds(1)), 0);
  const fs::path data = office.data.path();
  std::set<fs::path> named;
  for (const auto& row : attachments::list_for_invoice("bill-1")) {
    const fs::path stored = *row.text("stored_path");
    named.insert(stored);
    EXPECT_EQ(read_all(stored), read_all(src.attachment)) << "a row without its whole file: " << stored;
  }
  const auto one_of = [](const fs::path& file, const fs::path& a, const fs::path& b) {
    const std::string bytes = read_all(file);
    return bytes == read_all(a) || bytes == read_all(b);
  };
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (entry.is_directory()) continue;
    const fs::path rel = entry.path().lexically_relative(data);
    const std::string name = rel.string();
    if (name == "tarnlow.db" || name == "tarnlow.db-wal" || name == "tarnlow.db-shm") continue;
    if (name == "branding/logo.png") {
      EXPECT_TRUE(one_of(entry.path(), src.logo_a, src.logo_b)) << "a logo that is not whole";
    } else if (name == "custom_layout/background.png") {
      EXPECT_TRUE(one_of(entry.path(), src.head_a, src.head_b)) << "a letterhead that is not whole";
    } else if (named.count(entry.path()) == 0) {
      ADD_FAILURE() << "left behind: " << name;
    }
  }
  if (const auto logo = app::printing::get_configured_logo_path()) {
    EXPECT_TRUE(fs::exists(*logo));
  }
  const auto head = app::custom_layout::get_custom_layout()["background_image_path"];
  if (head.is_string()) {
    EXPECT_TRUE(fs::exists(head.get<std::string>()));
  }
  EXPECT_FALSE(fs::exists(data / "backup-work"));
  for (const auto& entry : fs::directory_iterator(office.out.path())) {
    EXPECT_EQ(entry.path(), office.backup()) << "left beside the backup";
  }
}

struct TargetedKill {
  const char* checkpoint;
  int passes;  // passes of the checkpoint let by before the kill
  std::function<void(const Office&, const Sources&)> before;  // in this process
  std::function<void(const Office&, const Sources&)> work;    // in the child
  std::function<void(const Office&, const Sources&)> after;   // what must hold then
};

void add(const Office&, const Sources& src) { attachments::add_attachment("bill-1", src.attachment); }

// kill -9 at each rename and commit of the file work and inside a copy.
TEST(KilledRun, EachRenameAndCommitLeavesOnlyWhatTheNextStartSettles) {
  const Sources src;
  const auto rows_are = [](std::size_t n) {
    return [n](const Office&, const Sources&) { EXPECT_EQ(attachment_ids().size(), n); };
  };
  const auto logo_is = [](const Office& office, const fs::path& expected) {
    EXPECT_EQ(read_all(office.data.path() / "branding" / "logo.png"), read_all(expected));
  };
  const TargetedKill cases[] = {
      {"copy slice", 2, nullptr, add, rows_are(0)},
      {"attachment linked", 0, nullptr, add, rows_are(0)},
      {"attachment committed", 0, nullptr, add, rows_are(1)},
      {"attachment removal committed", 0, add,
       [](const Office&, const Sources&) { attachments::remove_attachment(attachment_ids().at(0)); }, rows_are(0)},
      {"copy slice", 1, [](const Office&, const Sources& s) { choose_logo(s.logo_a); },
       [](const Office&, const Sources& s) { choose_logo(s.logo_b); },
       [&](const Office& o, const Sources& s) { logo_is(o, s.logo_a); }},
      {"staged file placing", 0, [](const Office&, const Sources& s) { choose_logo(s.logo_a); },
       [](const Office&, const Sources& s) { choose_logo(s.logo_b); },
       [&](const Office& o, const Sources& s) { logo_is(o, s.logo_a); }},
      {"staged file placing", 0, [](const Office&, const Sources& s) { upload_letterhead(s.head_a); },
       [](const Office&, const Sources& s) { upload_letterhead(s.head_b); },
       [](const Office& o, const Sources& s) {
         EXPECT_EQ(read_all(o.data.path() / "custom_layout" / "background.png"), read_all(s.head_a));
       }},
      {"archive publishing", 0,
       [](const Office& o, const Sources& s) {
         add(o, s);
         write_file_bytes(o.backup(), "an older backup");
       },
       [](const Office& o, const Sources&) { export_backup(o); },
       [](const Office& o, const Sources&) { EXPECT_EQ(read_all(o.backup()), "an older backup"); }},
  };
  for (const TargetedKill& c : cases) {
    SCOPED_TRACE(std::string(c.checkpoint) + " after " + std::to_string(c.passes) + " passes");
    const Office office;
    if (c.before) c.before(office, src);
    kill_at = c.checkpoint;
    passes_left = c.passes;
    const pid_t child = start_child([&] {
      app::file_io::set_checkpoint_hook(kill_at_checkpoint);
      c.work(office, src);
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(killed(child)) << "the work never reached its checkpoint";
    expect_only_whole_files_with_rows(office, src);
    c.after(office, src);
  }
}

// The work of the random runs, for ever, in a random order: attachments added (at most three
// kept, the oldest removed), logo and letterhead chosen, now and then a backup exported.
[[noreturn]] void office_work(const Office& office, const Sources& src) {
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  static const char* const kWork[] = {"attachment", "logo", "letterhead", "backup"};
  for (int round = 0;; ++round) {
    // An export takes longest: chosen less often, so that kills spread over all the work.
    const unsigned pick = random() % 8;
    const unsigned work = pick < 3 ? 0 : pick < 7 ? 1 + (pick - 3) / 2 : 3;
    write_file_bytes(src.dir.path() / "doing", kWork[work]);  // what a kill interrupted
    switch (work) {
      case 0:
        if (attachment_ids().size() >= 3) {
          attachments::remove_attachment(attachment_ids().front());
        } else {
          attachments::add_attachment("bill-1", src.attachment);
        }
        break;
      case 1: choose_logo(round % 2 == 0 ? src.logo_a : src.logo_b); break;
      case 2: upload_letterhead(round % 2 == 0 ? src.head_a : src.head_b); break;
      default: export_backup(office);
    }
  }
}

TEST(KilledRun, RandomKillsLeaveOnlyWhatTheNextStartSettles) {
  const char* runs_text = std::getenv("TARNLOW_RANDOM_KILLS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 12;
  const Sources src;
  const Office office;  // one office, killed again and again, as a real one would be
  app::database::set_config("shop_name", "Karim C & F");
  std::mt19937 random(20261217);
  std::map<std::string, int> interrupted;
  for (int run = 0; run < runs; ++run) {
    const auto delay = std::chrono::milliseconds(random() % 600);
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " + std::to_string(delay.count()) + " ms");
    const pid_t child = start_child([&] { office_work(office, src); });
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ASSERT_TRUE(killed(child)) << "the work failed before it was killed";
    ++interrupted[read_all(src.dir.path() / "doing")];
    expect_only_whole_files_with_rows(office, src);
    if (HasFailure()) break;
  }
  for (const auto& [work, kills] : interrupted) std::printf("killed during %s work: %d\n", work.c_str(), kills);
}

}  // namespace
