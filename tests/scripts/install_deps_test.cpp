// scripts/install-deps.sh reads every package's state with one dpkg-query and hands apt-get only
// the ones that are missing. Stand-ins for dpkg, dpkg-query and apt-get, first on PATH, give it
// the states and record what it asks apt-get to install.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempDir;
using testing_support::write_file_bytes;

namespace {

void write_program(const fs::path& path, const std::string& body) {
  write_file_bytes(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A folder of stand-in commands. dpkg-query prints "name arch want flag state" for each name
// asked that has a line in `states` (a name dpkg does not know prints nothing, as dpkg-query
// does, on stderr); apt-get writes the names it is asked to install, one a line.
class StandIns {
 public:
  StandIns() {
    write_program(bin() / "dpkg", "echo amd64\n");
    write_program(bin() / "dpkg-query",
                  "shift 2\n"  // -W -f=FORMAT
                  "printf '%s\\n' \"$@\" | awk 'NR == FNR { asked[$1]; next } $1 in asked' - " +
                      shell_quote(states_file().string()) + "\n");
    write_program(bin() / "apt-get",
                  "[ \"$1\" = install ] || exit 0\n"
                  "for a in \"$@\"; do case \"$a\" in -*|install) ;; *) echo \"$a\" >> " +
                      shell_quote(installed_file().string()) + ";; esac; done\n");
    // Not root: the script would ask sudo, which runs the command as it is.
    write_program(bin() / "sudo", "exec \"$@\"\n");
  }

  // Sets the lines dpkg-query answers with.
  void set_states(const std::string& lines) const { write_file_bytes(states_file(), lines); }

  // Runs the script and returns the names it asked apt-get to install.
  std::vector<std::string> run() const {
    fs::remove(installed_file());
    const fs::path script = testing_support::source_dir() / "scripts" / "install-deps.sh";
    run_command("PATH=" + shell_quote(bin().string()) + ":\"$PATH\" " + shell_quote(script.string()) +
                " 2>/dev/null");
    std::vector<std::string> names;
    std::istringstream lines(read_all(installed_file()));
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
  }

 private:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path states_file() const { return dir_.path() / "states"; }
  fs::path installed_file() const { return dir_.path() / "installed"; }
  TempDir dir_;
};

struct StateCase {
  const char* line;  // what dpkg-query says of the package; empty: it does not know it
  bool missing;
};

}  // namespace

TEST(InstallDeps, InstallsOnlyWhatIsNotInstalledWhole) {
  const StandIns stand_ins;
  // With nothing known, every package of the list is asked for: that is the list.
  stand_ins.set_states("");
  const std::vector<std::string> all = stand_ins.run();
  ASSERT_GT(all.size(), 10u);
  const std::string probe = all.front();
  std::string others;
  for (std::size_t i = 1; i < all.size(); ++i) others += all[i] + " amd64 install ok installed\n";

  const StateCase cases[] = {
      {"amd64 install ok installed", false},
      {"all install ok installed", false},
      // Configured, only its triggers wait: apt-get leaves it so, so asking again would run at
      // every start.
      {"amd64 install ok triggers-pending", false},
      {"amd64 install ok triggers-awaited", false},
      {"amd64 deinstall ok installed", false},
      {"amd64 deinstall ok config-files", true},
      {"amd64 install reinstreq half-installed", true},
      {"amd64 install ok unpacked", true},
      {"amd64 install ok half-configured", true},
      {"amd64 install ok not-installed", true},
      {"i386 install ok installed", true},
      {"", true},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = *c.line != '\0' ? probe + " " + c.line + "\n" : "";
    stand_ins.set_states(others + line);
    const std::vector<std::string> asked = stand_ins.run();
    EXPECT_EQ(asked, c.missing ? std::vector<std::string>{probe} : std::vector<std::string>{});
  }
}
