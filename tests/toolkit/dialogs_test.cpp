// The text prompt, the file and colour dialogs: the real windows driven from timers inside
// their nested loops, and the harness answers the screens' tests rely on.

#include <gtest/gtest.h>

#include <fstream>

#include "app/ui/tk/color_dialog.h"
#include "app/ui/tk/file_dialogs.h"
#include "app/ui/tk/prompt.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::pump;

namespace {

// Runs `step` from the event loop every 20 ms until it returns true (inside a modal's loop).
class Poller {
 public:
  // The command holds this object's address, so a Poller must stay where it was built. Build it
  // before opening the dialog, since the asking call does not return until the dialog is closed.
  explicit Poller(std::function<bool()> step)
      : step_(std::move(step)), cmd_([this](const std::vector<tk::Obj>&) { tick(); }, "test poller") {
    tk::call("after", 20, cmd_.name());
  }
  // Tcl's after cancel also accepts the script itself, so no timer id is kept; with nothing
  // pending it does nothing.
  ~Poller() { tk::call("after", "cancel", cmd_.name()); }

 private:
  void tick() {
    // 250 tries at 20 ms give about five seconds; the next tick ends the polling without calling
    // step_. The timer is set again only after step_ returns false, so steps do not overlap.
    if (++ticks_ > 250 || step_()) return;
    tk::call("after", 20, cmd_.name());
  }
  std::function<bool()> step_;
  tk::Command cmd_;
  int ticks_ = 0;
};

// A mapped toplevel other than `besides`.
std::optional<tk::Widget> prompt_window(const tk::Widget& besides) {
  for (const tk::Widget& w : testing_support::descendants(tk::root())) {
    // The owner is a Toplevel as well, hence the comparison of paths. A window that exists but is
    // not yet shown does not count, and the poller looks again.
    if (w.path() != besides.path() && testing_support::widget_class(w) == "Toplevel" && w.mapped()) return w;
  }
  return std::nullopt;
}

tk::Widget entry_of(const tk::Widget& top) {
  for (const tk::Widget& w : testing_support::descendants(top)) {
    if (testing_support::widget_class(w) == "TEntry") return w;
  }
  throw std::runtime_error("no entry");
}

// Filled in while the prompt is open and checked after ask_string returns, when the window can no
// longer be asked.
struct Seen {
  std::string grab;
  std::string focus_class;
  std::string transient;
  std::string title;
};

TEST(Prompt, FourWaysOutOfTheRealWindow) {
  GuiSession gui;
  const tk::Command real = tk::make_askstring_command();  // replaces the harness recorder
  const tk::Widget owner = tk::Widget::create("toplevel", tk::root());
  tk::call("wm", "geometry", owner.path(), "400x300+50+50");
  pump();

  enum class Way { Ok, Return, Escape, Close };
  struct Case {
    Way way;
    std::string typed;
    // No value means cancelled, which differs from an empty string accepted with OK or Return.
    std::optional<std::string> expected;
  };
  // Braces, the dollar sign and square brackets are special to Tcl; they and the outer spaces have
  // to come back unchanged.
  const Case cases[] = {
      {Way::Ok, "  রহিম {brace} $x [y]  ", "  রহিম {brace} $x [y]  "},
      {Way::Return, "", ""},
      {Way::Escape, "typed", std::nullopt},
      {Way::Close, "typed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.way));
    Seen seen;
    int waited = 0;
    Poller poller([&] {
      auto top = prompt_window(owner);
      // Ready once it holds the grab and its entry has been mapped and given the focus.
      if (!top || tk::call("grab", "current").str().empty()) return false;
      // focus -lastfor names the window in the prompt that last had the focus or would get it, so
      // this does not depend on a window manager making the prompt active.
      const std::string focus_class =
          testing_support::widget_class(tk::Widget(tk::call("focus", "-lastfor", top->path()).str()));
      // Waits through 24 tries, about half a second. The 25th goes on regardless, so the dialog is
      // still closed and a missing focus shows up in the check of seen.focus_class.
      if (focus_class != "TEntry" && ++waited < 25) return false;
      const tk::Widget entry = entry_of(*top);
      seen = {tk::call("grab", "current").str(), focus_class, tk::call("wm", "transient", top->path()).str(),
              tk::call("wm", "title", top->path()).str()};
      EXPECT_EQ(entry("get").str(), "preset");
      entry("delete", 0, "end");
      entry("insert", 0, c.typed);
      switch (c.way) {
        case Way::Ok:
          testing_support::invoke(*testing_support::find_by_text("OK", *top));
          break;
        case Way::Return:
          tk::call("event", "generate", entry.path(), "<Return>");
          break;
        case Way::Escape:
          tk::call("event", "generate", entry.path(), "<Escape>");
          break;
        case Way::Close:
          // Runs the script that a window manager's close button would trigger, so none has to be
          // running.
          tk::eval({tk::call("wm", "protocol", top->path(), "WM_DELETE_WINDOW")});
          break;
      }
      return true;
    });
    // The asker is a button inside owner, so the transient check below shows that the prompt
    // attaches itself to the asker's toplevel and not to the asker.
    const tk::Widget asker = tk::Widget::create("ttk::button", owner);
    EXPECT_EQ(tk::ask_string(asker, "Rename", "New name:", "preset"), c.expected);
    EXPECT_FALSE(seen.grab.empty());
    EXPECT_EQ(seen.transient, owner.path());
    EXPECT_EQ(seen.title, "Rename");
    EXPECT_EQ(seen.focus_class, "TEntry");
    // The window is gone with its grab.
    EXPECT_EQ(tk::call("grab", "current").str(), "");
    EXPECT_FALSE(tk::Widget(seen.grab).exists());
  }
}

TEST(Prompt, HarnessAnswersAndRecords) {
  GuiSession gui;
  gui.answer_prompt(std::string("INV-7"));
  gui.answer_prompt(std::nullopt);
  gui.answer_prompt(std::string(""));
  EXPECT_EQ(tk::ask_string(tk::root(), "Title", "Prompt"), "INV-7");
  EXPECT_EQ(tk::ask_string(tk::root(), "Title", "Prompt"), std::nullopt);
  EXPECT_EQ(tk::ask_string(tk::root(), "Title", "Prompt"), "");
  EXPECT_EQ(tk::ask_string(tk::root(), "Title", "Prompt"), std::nullopt);  // nothing queued: Cancel
  const auto calls = gui.dialogs_of("askstring");
  // The call that found nothing queued is recorded too, so three answers lead to four calls.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].option("title"), "Title");
  EXPECT_EQ(calls[0].option("prompt"), "Prompt");
}

TEST(FileDialogs, PatternsWidenToEveryLetterCase) {
  EXPECT_EQ(tk::any_case_pattern("*.jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(tk::any_case_pattern("*"), "*");
  EXPECT_EQ(tk::any_case_pattern("*.tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  // A pattern that already has brackets is left alone; widening the letters in it would put
  // brackets inside brackets.
  EXPECT_EQ(tk::any_case_pattern("*.[ch]"), "*.[ch]");
}

TEST(FileDialogs, TheRealOpenDialogShowsUpperCaseNames) {
  GuiSession gui;
  testing_support::TempDir dir;
  for (const char* name : {"SCAN.JPG", "photo.Png", "small.jpg", "notes.txt"}) std::ofstream(dir.path() / name) << "x";
  // Back to Tk's own X11 dialog for this test.
  const tk::Command real = tk::Command::named("::tk_getOpenFile", [](const std::vector<tk::Obj>& args) {
    // Tk's script version builds its dialog from ordinary widgets in this process, which the
    // poller can read and close.
    std::vector<tk::Obj> words{"::tk::dialog::file::", "open"};
    words.insert(words.end(), args.begin(), args.end());
    return tk::eval(words);
  });
  std::vector<std::string> shown;
  Poller poller([&] {
    const tk::Widget icons(".__tk_filedialog.contents.icons");
    if (!icons.exists()) return false;
    const long long count = icons("index", "end").to_int();
    // The dialog can exist before its list is filled, so an empty list means try again.
    if (count == 0) return false;
    for (long long i = 0; i < count; ++i) shown.push_back(icons("get", i).str());
    tk::call("::tk::dialog::file::CancelCmd", ".__tk_filedialog");
    return true;
  });
  tk::FileDialogOptions options;
  options.title = "Choose a picture";
  options.filetypes = {{"Images", {"*.png", "*.jpg"}}};
  options.initialdir = dir.path();
  EXPECT_EQ(tk::ask_open_file(tk::root(), options), std::nullopt);
  // Sorting makes the check independent of the dialog's own order. Bytes are compared, so the
  // capital S of SCAN.JPG comes before the small letters.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"SCAN.JPG", "photo.Png", "small.jpg"}));
}

TEST(FileDialogs, OptionsAndAnswersThroughTheHarness) {
  GuiSession gui;
  const tk::Widget parent = tk::Widget::create("ttk::frame", tk::root());
  tk::FileDialogOptions options;
  options.title = "Attach files";
  options.filetypes = {{"Documents", {"*.pdf", "*.jpg"}}, {"All files", {"*"}}};

  // Spaces, braces and Bengali letters test the splitting: the dialog's answer is one Tcl list and
  // must give back exactly these three names.
  const std::vector<std::string> names = {"/home/clerk/scan one.jpg", "/home/clerk/{odd} name.pdf",
                                          "/home/clerk/রহিম চালান.pdf"};
  gui.answer("tk_getOpenFile", testing_support::tcl_list(names));
  EXPECT_EQ(tk::ask_open_files(parent, options), names);
  EXPECT_TRUE(tk::ask_open_files(parent, options).empty());  // cancelled

  gui.answer("tk_getOpenFile", "/home/clerk/one file.pdf");
  EXPECT_EQ(tk::ask_open_file(parent, options), "/home/clerk/one file.pdf");
  EXPECT_EQ(tk::ask_open_file(parent, options), std::nullopt);

  const auto opens = gui.dialogs_of("tk_getOpenFile");
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[0].option("parent"), parent.path());
  EXPECT_EQ(opens[0].option("multiple"), "1");
  // Index 2 is the first single-file call, after the two that ask for several files.
  EXPECT_EQ(opens[2].option("multiple"), "");
  EXPECT_EQ(opens[0].option("title"), "Attach files");
  // No folder was set in options, so the home folder is expected.
  EXPECT_EQ(opens[0].option("initialdir"), tk::home_folder().string());
  const auto types = tk::Obj(opens[0].option("filetypes")).elements();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].elements().at(0).str(), "Documents");
  // The patterns arrive widened to both cases, as any_case_pattern() writes them, while the bare *
  // of the second type stays as it is.
  EXPECT_EQ(tk::strings(types[0].elements().at(1)), (std::vector<std::string>{"*.[pP][dD][fF]", "*.[jJ][pP][gG]"}));
  EXPECT_EQ(tk::strings(types[1]), (std::vector<std::string>{"All files", "*"}));

  tk::FileDialogOptions save;
  save.filetypes = {{"ZIP archives", {"*.zip"}}};
  save.initialfile = "backup 2026-01-31.zip";
  save.initialdir = "/srv/backups";
  gui.answer("tk_getSaveFile", "/srv/backups/backup 2026-01-31.zip");
  EXPECT_EQ(tk::ask_save_file(parent, save), "/srv/backups/backup 2026-01-31.zip");
  EXPECT_EQ(tk::ask_save_file(parent, save), std::nullopt);
  const auto saves = gui.dialogs_of("tk_getSaveFile");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].option("initialfile"), "backup 2026-01-31.zip");
  EXPECT_EQ(saves[0].option("initialdir"), "/srv/backups");
  // The extension Tk would take from the plain pattern.
  EXPECT_EQ(saves[0].option("defaultextension"), ".zip");
}

TEST(ColorDialog, AnswersCancelAndAnUnreadableInitialColour) {
  GuiSession gui;
  const tk::Widget parent = tk::Widget::create("ttk::frame", tk::root());
  gui.answer("tk_chooseColor", "#1a2b3c");
  EXPECT_EQ(tk::ask_color(parent, "#0a7d4f", "Brand colour"), "#1a2b3c");
  EXPECT_EQ(tk::ask_color(parent, "not a colour"), std::nullopt);
  const auto calls = gui.dialogs_of("tk_chooseColor");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].option("initialcolor"), "#0a7d4f");
  EXPECT_EQ(calls[0].option("parent"), parent.path());
  EXPECT_EQ(calls[0].option("title"), "Brand colour");
  // An unreadable colour is left out altogether; counting the key itself also catches one passed
  // on as an empty value.
  EXPECT_EQ(calls[1].options.count("initialcolor"), 0u);
}

}  // namespace
