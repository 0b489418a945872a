// The application-wide rules: the mouse wheel, error boxes for failing handlers, the busy
// rule, safe disposal of screens, and the owned photo image.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/raster/image.h"
#include "app/ui/app_services.h"
#include "app/ui/busy_worker.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/photo.h"
#include "app/ui/tk/variable.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
using app::ui::ScrollableFrame;
using testing_support::generate;
using testing_support::GuiSession;
using testing_support::pump;

namespace {

double top_of(const tk::Widget& w) { return w("yview").elements().at(0).to_double(); }

// A page taller than the window holding a read-only combobox, a table and a label.
struct Page {
  Page() {
    tk::call("wm", "geometry", ".", "500x300+0+0");
    frame = std::make_unique<ScrollableFrame>(tk::root());
    frame->frame().pack("-fill", "both", "-expand", 1);
    const tk::Widget& content = frame->content();
    combo = tk::Widget::create("ttk::combobox", content, "-state", "readonly", "-values",
                               tk::list("INV-001", "INV-002", "INV-003"));
    combo("set", "INV-003");
    combo.pack();
    tree = tk::Widget::create("ttk::treeview", content, "-height", 5, "-columns", tk::list("a"));
    for (int i = 0; i < 60; ++i) tree("insert", "", "end", "-values", tk::list(i));
    tree.pack();
    label = tk::Widget::create("ttk::label", content, "-text", "below");
    label.pack();
    for (int i = 0; i < 40; ++i) tk::Widget::create("ttk::label", content, "-text", "row").pack();
    pump();
  }
  std::unique_ptr<ScrollableFrame> frame;
  tk::Widget combo;
  tk::Widget tree;
  tk::Widget label;
};

// What a field holds, read as the user sees it.
std::string value_of(const tk::Widget& w) { return w("get").str(); }

TEST(Wheel, NoFieldChangesItsValueAndThePageScrollsOverEveryOne) {
  GuiSession gui;
  Page page;
  int selected = 0;
  const tk::Command on_select([&](const std::vector<tk::Obj>&) { ++selected; });
  const tk::Widget& content = page.frame->content();
  const auto choices = tk::list("INV-001", "INV-002", "INV-003");
  std::vector<tk::Widget> fields;
  for (const char* state : {"readonly", "normal", "disabled"}) {
    fields.push_back(tk::Widget::create("ttk::combobox", content, "-values", choices));
    fields.back()("set", "INV-002");
    fields.back().configure("-state", state);
    fields.back().bind("<<ComboboxSelected>>", on_select);
  }
  fields.push_back(tk::Widget::create("ttk::spinbox", content, "-from", 0, "-to", 10));
  fields.push_back(tk::Widget::create("spinbox", content, "-from", 0, "-to", 10));
  fields.push_back(tk::Widget::create("scale", content, "-from", 0, "-to", 10, "-orient", "horizontal"));
  fields.push_back(tk::Widget::create("ttk::scale", content, "-from", 0, "-to", 10));
  fields.push_back(tk::Widget::create("ttk::entry", content));
  fields.push_back(tk::Widget::create("entry", content));
  for (std::size_t i = 3; i < 5; ++i) fields[i]("set", 5);
  for (std::size_t i = 5; i < 7; ++i) fields[i]("set", 5);
  for (std::size_t i = 7; i < 9; ++i) fields[i]("insert", 0, "typed");
  for (const tk::Widget& field : fields) field.pack("-before", page.combo.path());
  pump();

  for (const tk::Widget& field : fields) {
    const std::string cls = tk::call("winfo", "class", field.path()).str();
    SCOPED_TRACE(cls + " " + field.cget("-state").str());
    const std::string before = value_of(field);
    page.frame->canvas()("yview", "moveto", 0);
    // X11's wheel buttons with and without Shift, and the wheel event, which goes to the focus.
    for (const int button : {5, 4, 5}) testing_support::wheel_notch(field, button);
    testing_support::wheel_notch(field, 5, "Shift-");
    tk::call("focus", "-force", field.path());
    generate(field, "<MouseWheel>", "-delta", -120);
    EXPECT_EQ(value_of(field), before);
    EXPECT_GT(top_of(page.frame->canvas()), 0.0);
  }
  EXPECT_EQ(selected, 0);
  // No class of a field keeps a wheel binding of its own.
  for (const char* cls : {"TCombobox", "TSpinbox", "Spinbox", "Scale", "TScale", "Entry", "TEntry"}) {
    for (const std::string& sequence : tk::strings(tk::call("bind", cls))) {
      EXPECT_EQ(sequence.find("Button-4"), std::string::npos) << cls << " " << sequence;
      EXPECT_EQ(sequence.find("Button-5"), std::string::npos) << cls << " " << sequence;
      EXPECT_EQ(sequence.find("MouseWheel"), std::string::npos) << cls << " " << sequence;
    }
  }
}

TEST(Wheel, AnOpenComboboxListScrollsItsOwnEntries) {
  GuiSession gui;
  Page page;
  std::vector<tk::Obj> many;
  for (int i = 0; i < 40; ++i) many.emplace_back("Service " + std::to_string(i));
  page.combo.configure("-state", "normal", "-values", tk::make_list(many));
  page.combo("set", "typed");
  tk::call("ttk::combobox::Post", page.combo.path());
  pump();
  const tk::Widget list(tk::call("ttk::combobox::PopdownWindow", page.combo.path()).str() + ".f.l");
  ASSERT_TRUE(list.mapped());
  for (int i = 0; i < 3; ++i) testing_support::wheel_notch(list, 5);
  EXPECT_GT(top_of(list), 0.0);
  EXPECT_EQ(top_of(page.frame->canvas()), 0.0);
  tk::call("ttk::combobox::Unpost", page.combo.path());
  pump();
  EXPECT_EQ(page.combo("get").str(), "typed");
}

TEST(Wheel, ATableScrollsAloneAndElsewhereThePageScrolls) {
  GuiSession gui;
  Page page;
  generate(page.tree, "<Button-5>", "-x", 5, "-y", 40);
  EXPECT_GT(top_of(page.tree), 0.0);
  EXPECT_EQ(top_of(page.frame->canvas()), 0.0);

  generate(page.label, "<Button-5>", "-x", 2, "-y", 2);
  const double scrolled = top_of(page.frame->canvas());
  EXPECT_GT(scrolled, 0.0);
  generate(page.frame->content(), "<Button-4>", "-x", 2, "-y", 2);
  EXPECT_LT(top_of(page.frame->canvas()), scrolled);

  // A Listbox and a Text follow the table's rule.
  for (const char* type : {"listbox", "text"}) {
    SCOPED_TRACE(type);
    page.frame->canvas()("yview", "moveto", 0);
    const tk::Widget w = tk::Widget::create(type, page.frame->content(), "-height", 3);
    for (int i = 0; i < 40; ++i) w("insert", "end", std::string(type) == "text" ? "line\n" : "line");
    w.pack("-before", page.combo.path());
    pump();
    generate(w, "<Button-5>", "-x", 3, "-y", 3);
    EXPECT_GT(top_of(w), 0.0);
    EXPECT_EQ(top_of(page.frame->canvas()), 0.0);
  }

  // A toplevel made under the page is a window of its own: its wheel leaves the page alone.
  const tk::Widget dialog = tk::Widget::create("toplevel", page.frame->content());
  const tk::Widget inside = tk::Widget::create("ttk::label", dialog, "-text", "x");
  inside.pack();
  pump();
  generate(inside, "<Button-5>", "-x", 1, "-y", 1);
  EXPECT_EQ(top_of(page.frame->canvas()), 0.0);
}

TEST(Bindings, AScriptEndingWithBreakStopsTheLaterTags) {
  GuiSession gui;
  const tk::Widget w = tk::Widget::create("ttk::frame", tk::root(), "-width", 20, "-height", 20);
  w.pack();
  std::vector<std::string> order;
  const tk::Command own([&](const std::vector<tk::Obj>&) { order.push_back("own"); });
  const tk::Command all([&](const std::vector<tk::Obj>&) { order.push_back("all"); });
  tk::bind_tag("all", "<<Probe>>", all);
  w.bind("<<Probe>>", own);
  generate(w, "<<Probe>>");
  w.bind("<<Probe>>", own, nullptr, tk::Widget::Then::Break);
  generate(w, "<<Probe>>");
  EXPECT_EQ(order, (std::vector<std::string>{"own", "all", "own"}));
}

TEST(HandlerErrors, OneBoxOverTheHandlersWindowAfterItReturns) {
  GuiSession gui;
  const tk::Widget dialog = tk::Widget::create("toplevel", tk::root());
  const tk::Widget spot = tk::Widget::create("ttk::frame", dialog, "-width", 30, "-height", 30);
  spot.pack();
  pump();
  bool box_during_handler = false;
  const tk::Command failing([&](const std::vector<tk::Obj>&) {
    box_during_handler = !gui.dialogs().empty();
    throw std::runtime_error("Could not save the bill: disk full");
  });
  spot.bind("<<Save>>", failing);
  testing::internal::CaptureStderr();
  // A burst of the same failure (a key held down) gives one box.
  for (int i = 0; i < 3; ++i) tk::call("event", "generate", spot.path(), "<<Save>>");
  pump();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(box_during_handler);
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  const auto box = gui.dialogs()[0];
  EXPECT_EQ(box.option("title"), "Error");
  EXPECT_EQ(box.option("message"), "Could not save the bill: disk full");
  EXPECT_EQ(box.option("parent"), dialog.path());

  // A button's command and a posted function are covered too; a screen's own box comes first.
  const tk::Command button_cmd([&](const std::vector<tk::Obj>&) {
    tk::show_error(tk::root(), "Print failed", "Printer offline");
    throw std::runtime_error("second");
  });
  const tk::Widget button = tk::Widget::create("ttk::button", tk::root(), "-command", button_cmd.name());
  testing::internal::CaptureStderr();
  testing_support::invoke(button);
  tk::post([] { throw std::runtime_error("third"); });
  pump();
  testing::internal::GetCapturedStderr();
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].option("title"), "Print failed");
  EXPECT_EQ(boxes[2].option("message"), "second");
  EXPECT_EQ(boxes[3].option("message"), "third");
}

TEST(Busy, ADoubleClickRunsTheWorkOnceAndEverythingComesBack) {
  GuiSession gui;
  int runs = 0;
  std::string cursor_during;
  std::string state_during;
  tk::Widget button;
  // A click's work as a worker's would be: begun by the click, ended later from the event loop.
  const tk::Command print([&](const std::vector<tk::Obj>&) {
    if (!tk::begin_busy(button)) return;
    ++runs;
    cursor_during = tk::root().cget("-cursor").str();
    state_during = button("state").str();
    tk::post([&] { tk::end_busy(button.path()); });
  });
  button = tk::Widget::create("ttk::button", tk::root(), "-text", "Print", "-command", print.name());
  button.pack();
  pump();
  // Two clicks queued before the first is handled, as a double click is.
  for (int i = 0; i < 2; ++i) {
    for (const char* event : {"<ButtonPress-1>", "<ButtonRelease-1>"}) {
      tk::call("event", "generate", button.path(), event, "-x", 5, "-y", 5, "-when", "tail");
    }
  }
  pump();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cursor_during, "watch");
  EXPECT_NE(state_during.find("disabled"), std::string::npos);
  EXPECT_EQ(tk::root().cget("-cursor").str(), "");
  EXPECT_FALSE(button("instate", "disabled").to_bool());
  EXPECT_FALSE(tk::is_busy(button));

  // A button disabled before stays disabled.
  button("state", "disabled");
  ASSERT_TRUE(tk::begin_busy(button));
  tk::end_busy(button.path());
  pump();
  EXPECT_TRUE(button("instate", "disabled").to_bool());
  EXPECT_FALSE(tk::is_busy(button));
}

// A dialog whose button hands its work to a worker, owned the way dialogs are: closing its
// window drops it only at the next idle time.
struct WorkingDialog {
  tk::Widget top;
  tk::Widget button;
  app::ui::BusyWorker worker;
};

TEST(BusyWorker, AnOutcomeArrivingAfterItsDialogClosedIsDropped) {
  GuiSession gui;
  auto dialog = std::make_shared<WorkingDialog>();
  dialog->top = tk::Widget::create("toplevel", tk::root());
  dialog->button = tk::Widget::create("ttk::button", dialog->top, "-text", "Upload Image...");
  dialog->button.pack();
  tk::keep_until_destroyed(dialog->top, dialog);
  pump();
  bool outcome_shown = false;
  ASSERT_TRUE(dialog->worker.start(dialog->button, [&](const std::atomic<bool>&) {
    return app::ui::BusyWorker::Done([&] { outcome_shown = true; });
  }));
  const std::weak_ptr<WorkingDialog> watch = dialog;
  dialog.reset();
  // The clerk closes the dialog; the work ends and hands back its outcome before the event
  // loop gets to the dialog's clean-up.
  watch.lock()->top.destroy();
  while (app::ui::workers_running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(testing_support::pump_until([&] { return watch.expired(); }));
  EXPECT_FALSE(outcome_shown);
}

// A screen whose button opens a box; while the box is open a posted result drops the screen.
struct Screen {
  explicit Screen(bool& alive_flag) : alive(alive_flag) { alive = true; }
  ~Screen() { alive = false; }
  bool& alive;
};

TEST(Dispose, AScreenDroppedDuringItsOwnCallbackLivesUntilTheStackUnwinds) {
  GuiSession gui;
  bool alive = false;
  auto screen = std::make_unique<Screen>(alive);
  bool alive_after_box = false;
  // The harness answers the box at once, so run the posted result from inside it.
  const tk::Command box_answer = tk::Command::named("::tk_messageBox", [&](const std::vector<tk::Obj>&) {
    tk::post([&] { tk::dispose(std::move(screen)); });
    pump();  // the nested loop of a real box
    return tk::Obj("ok");
  });
  const tk::Command click([&](const std::vector<tk::Obj>&) {
    tk::show_info(tk::root(), "Saved", "Saved.");
    alive_after_box = alive;
  });
  tk::call(click.name());
  EXPECT_TRUE(alive_after_box);
  EXPECT_TRUE(alive);
  EXPECT_EQ(tk::pending_disposals(), 1u);
  EXPECT_TRUE(testing_support::pump_until([&] { return !alive; }));
  EXPECT_EQ(tk::pending_disposals(), 0u);

  // Outside any callback it goes at once.
  auto other = std::make_unique<Screen>(alive);
  tk::dispose(std::move(other));
  EXPECT_FALSE(alive);
}

TEST(Photo, RefilledInPlaceAndDeletedWithItsOwner) {
  GuiSession gui;
  const std::size_t images_before = tk::strings(tk::call("image", "names")).size();
  {
    tk::Photo photo;
    const tk::Widget label = tk::Widget::create("ttk::label", tk::root(), "-image", photo.name());
    label.pack();
    for (int i = 1; i <= 50; ++i) {
      app::raster::Image picture(10 + i, 5 + i, app::raster::Mode::RGBA);
      std::uint8_t* p = picture.pixel(0, 0);
      p[0] = 255;
      p[1] = 0;
      p[2] = 0;
      p[3] = 128;
      photo.set(picture);
      pump();
    }
    EXPECT_EQ(tk::strings(tk::call("image", "names")).size(), images_before + 1);
    EXPECT_EQ(tk::call("image", "width", photo.name()).to_int(), 60);
    EXPECT_EQ(tk::call("image", "height", photo.name()).to_int(), 55);
    // Half-transparent red over white; fully transparent is white.
    EXPECT_EQ(tk::strings(tk::call(photo.name(), "get", 0, 0)), (std::vector<std::string>{"255", "127", "127"}));
    EXPECT_EQ(tk::strings(tk::call(photo.name(), "get", 1, 1)), (std::vector<std::string>{"255", "255", "255"}));

    app::raster::Image grey(2, 1, app::raster::Mode::L);
    grey.pixel(1, 0)[0] = 200;
    photo.set(grey);
    EXPECT_EQ(tk::strings(tk::call(photo.name(), "get", 1, 0)), (std::vector<std::string>{"200", "200", "200"}));
    photo.clear();
    EXPECT_EQ(tk::call("image", "width", photo.name()).to_int(), 0);
  }
  EXPECT_EQ(tk::strings(tk::call("image", "names")).size(), images_before);
}

}  // namespace
