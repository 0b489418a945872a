// The custom layout editor, its page preview and the demo bill, driven through real widgets
// and real events under Xvfb.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <filesystem>
#include <thread>

#include "app/custom_layout.h"
#include "app/db/database.h"
#include "app/platform/fonts.h"
#include "app/platform/shell_open.h"
#include "app/printing/settings.h"
#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "app/ui/app_services.h"
#include "app/ui/custom_layout_dialog.h"
#include "app/ui/layout_preview.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/lifetime.h"
#include "support/fake_print_spooler.h"
#include "support/gui.h"
#include "support/image_fixtures.h"
#include "support/unwritten_fifo.h"

namespace tk = app::ui::tk;
namespace fs = std::filesystem;
namespace layout = app::custom_layout;
namespace preview = app::ui::layout_preview;
using app::ui::CustomLayoutDialog;
using testing_support::GuiSession;
using Json = layout::CustomLayoutConfig;

namespace {

// Reads the saved config straight from the database, not through the dialog, so tests see what was
// really written. A missing entry becomes JSON null rather than an exception, while text that is
// not JSON throws.
Json stored() { return Json::parse(app::database::get_config(layout::CONFIG_KEY).value_or("null")); }

// Measuring the marker text needs a real font, so the measurement itself serves as the probe.
// MissingFontError is the one exception turned into false; anything else propagates and fails the
// test.
bool have_font() {
  try {
    layout::generated_by_text_size();
    return true;
  } catch (const app::text_shaping::MissingFontError&) {
    return false;
  }
}

// Shared fixture: each test gets its own GuiSession and opens the editor through open() or
// reopen(), so that it starts from a mapped canvas and a finished preview. Most helpers read the
// live widgets through the dialog pointer, so they need an open editor.
class Editor : public ::testing::Test {
 protected:
  // The skip happens here, before any test body, because without a font CustomLayoutDialog::open
  // returns null and there would be no widgets to drive.
  void SetUp() override {
    if (!have_font()) GTEST_SKIP() << "no Bengali-capable font installed";
    app::ui::styles::apply_theme(tk::root());
  }

  // Waits for the canvas to be mapped and for the first letterhead decode to end. A test that has
  // to catch the decode while it is still running must call CustomLayoutDialog::open itself.
  CustomLayoutDialog& open() {
    dialog = CustomLayoutDialog::open(tk::root());
    EXPECT_NE(dialog, nullptr);
    testing_support::pump_until([&] { return dialog->canvas().mapped(); });
    settle();
    return *dialog;
  }
  // Makes the editor read the stored config afresh. The pump between destroy and open lets the old
  // window's clean-up run before the new one appears. An editor must already be open, as the
  // window is reached through the pointer.
  void reopen() {
    dialog->window().destroy();
    testing_support::pump();
    open();
  }

  tk::Widget by_text(const std::string& text) const {
    auto w = testing_support::find_by_text(text, dialog->window());
    EXPECT_TRUE(w.has_value()) << text;
    return *w;
  }
  // Presses a button and waits for the work it handed to a worker, and for the preview.
  void press(const std::string& text) const {
    const tk::Widget button = by_text(text);
    testing_support::invoke(button);
    settle();
    // The same widget handle is checked after the work is over: a button left busy would refuse
    // the next press.
    EXPECT_FALSE(tk::is_busy(button));
  }
  void settle() const {
    // Both conditions are tested together because an upload has two stages: the worker stores the
    // file, then the preview decodes it. Waiting for just one could return between them. The limit
    // of 60 seconds leaves room for slow machines.
    EXPECT_TRUE(testing_support::pump_until(
        [&] { return !dialog->working() && !dialog->background().decoding(); }, std::chrono::seconds(60)));
    // One more round of events, so that whatever the finished work queued is handled before the
    // test looks at the widgets.
    testing_support::pump();
  }

  // Keeps the order in which descendants() lists the widgets. Tests index into the result, for
  // instance check box 0 for "enabled" and scale 0 for the top margin, so rearranging the dialog's
  // widgets shifts those indexes.
  std::vector<tk::Widget> of_class(const std::string& cls) const {
    std::vector<tk::Widget> out;
    for (const tk::Widget& w : testing_support::descendants(dialog->window())) {
      if (testing_support::widget_class(w) == cls) out.push_back(w);
    }
    return out;
  }
  std::vector<tk::Widget> scales() const { return of_class("TScale"); }
  // The value text beside a scale.
  std::string value_text(int row) const {
    // Relies on the row's layout: scale and value label share a parent frame, and the label is its
    // last child. The text is read from the label's variable; row 0 is the top margin and row 1
    // the bottom one.
    const tk::Widget row_frame(tk::call("winfo", "parent", scales().at(row).path()).str());
    const tk::Widget label = row_frame.children().back();
    return tk::call("set", label.cget("-textvariable").str()).str();
  }
  // Finds the status label by what its variable holds, since the margin value labels have
  // variables too. If the wording of either status form changes, this returns "<no status>" and
  // the comparisons fail visibly.
  std::string status() const {
    for (const tk::Widget& w : of_class("TLabel")) {
      const std::string var = w.cget("-textvariable").str();
      if (var.empty()) continue;
      const std::string text = tk::call("set", var).str();
      if (text == "Not set." || text.rfind("Current: ", 0) == 0) return text;
    }
    return "<no status>";
  }

  // Canvas coordinates come back as x0, y0, x1, y1 for a rectangle, so indexes 0 and 1 are the top
  // left corner and 2 and 3 the bottom right one. They are kept as doubles because page positions
  // scale to fractions of a canvas pixel.
  std::vector<double> coords(const tk::Obj& item) const {
    std::vector<double> out;
    for (const tk::Obj& v : dialog->canvas()("coords", item).elements()) out.push_back(v.to_double());
    return out;
  }
  // A guide is horizontal, so the y of its first point is enough. Tk lists canvas items from the
  // lowest in the stacking order upwards, and the tests rely on the top guide coming before the
  // bottom one.
  std::vector<double> guide_ys() const {
    std::vector<double> ys;
    for (const tk::Obj& item : dialog->canvas()("find", "withtag", "guide").elements()) ys.push_back(coords(item)[1]);
    return ys;
  }
  // Sends one press, a motion for each point and a release at the last point. With no moves the
  // release lands on the press point, which makes it a plain click.
  void drag(int x0, int y0, const std::vector<std::pair<int, int>>& moves) const {
    const tk::Widget& c = dialog->canvas();
    testing_support::generate(c, "<ButtonPress-1>", "-x", x0, "-y", y0);
    for (const auto& [x, y] : moves) testing_support::generate(c, "<B1-Motion>", "-x", x, "-y", y);
    testing_support::generate(c, "<ButtonRelease-1>", "-x", moves.empty() ? x0 : moves.back().first, "-y",
                              moves.empty() ? y0 : moves.back().second);
  }
  // The middle of the marker rectangle, in whole canvas pixels.
  std::pair<int, int> marker_centre() const {
    // The cast drops the fraction, so the point can lie up to a pixel left of or above the true
    // centre: edges at 10.3 and 21 give 15, not 15.65. Tests therefore drag by differences from
    // this point.
    const auto c = coords(dialog->marker_id());
    return {static_cast<int>((c[0] + c[2]) / 2), static_cast<int>((c[1] + c[3]) / 2)};
  }

  // A member, so it is constructed before SetUp asks for the Tk root. It also holds the test's
  // data folder, the scripted answers for file choosers and message boxes, and the record of the
  // boxes shown.
  GuiSession gui;
  // Does not own the editor, which goes away with its window. A test that closes the window clears
  // this pointer and from then on uses only what it copied beforehand.
  CustomLayoutDialog* dialog = nullptr;
};

// The height is the smaller of 820 and the screen height less 80: 1080 would allow 1000 and is
// capped at 820, 900 gives exactly 820, and 768 gives 688.
TEST(CustomLayoutDialogSize, StaysWithinTheScreenLessEighty) {
  EXPECT_EQ(app::ui::dialog_height(1080), 820);
  EXPECT_EQ(app::ui::dialog_height(900), 820);
  EXPECT_EQ(app::ui::dialog_height(768), 688);
}

TEST_F(Editor, OpensWithTheDefaultsOnAFreshFolderAndStoresThem) {
  open();
  EXPECT_EQ(tk::call("wm", "title", dialog->window().path()).str(), "Custom Invoice Layout");
  EXPECT_EQ(tk::call("grab", "current").str(), dialog->window().path());
  // Opening alone writes the defaults. Comparing the dumped text is stricter than comparing
  // values, since a margin stored as 50.0 instead of 50 would show up as well.
  EXPECT_EQ(stored().dump(), layout::default_layout().dump());

  const auto checks = of_class("TCheckbutton");
  ASSERT_EQ(checks.size(), 7u);
  EXPECT_FALSE(checks[0]("instate", "selected").to_bool());
  // Box 0 is the "enabled" switch, which starts off; the six others choose what is shown and start
  // on.
  for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_TRUE(checks[i]("instate", "selected").to_bool()) << i;
  EXPECT_EQ(value_text(0), "50");
  EXPECT_EQ(value_text(1), "50");
  EXPECT_EQ(status(), "Not set.");

  // Close disposes of the dialog: from here on only its window's path is asked about.
  const tk::Widget window = dialog->window();
  testing_support::invoke(by_text("Close"));
  dialog = nullptr;
  testing_support::pump();
  EXPECT_FALSE(window.exists());
  EXPECT_EQ(tk::call("grab", "current").str(), "");
}

TEST_F(Editor, EachSwitchStoresOnlyItsOwnJsonBoolean) {
  open();
  // Listed in the order of the check boxes on screen, because the loop below pairs box i with key
  // i.
  const char* keys[] = {"enabled", "show_logo", "show_company_name", "show_contact", "show_bank_details",
                        "show_header_rule", "show_footer_rule"};
  const auto checks = of_class("TCheckbutton");
  ASSERT_EQ(checks.size(), 7u);
  // Two rounds switch each box both ways: the first turns "enabled" on and the others off, the
  // second undoes that.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      Json before = stored();
      testing_support::invoke(checks[i]);
      const Json after = stored();
      // Tk check boxes commonly work with 0 and 1, so the type is checked separately: a number in
      // the config would not be the JSON boolean that is expected.
      ASSERT_TRUE(after[keys[i]].is_boolean()) << keys[i] << ": " << after.dump();
      EXPECT_NE(after[keys[i]], before[keys[i]]) << keys[i];
      // Once the one expected change is copied into the earlier config, equality of the whole
      // objects shows that no other key moved.
      before[keys[i]] = after[keys[i]];
      EXPECT_EQ(after, before) << keys[i];
    }
  }
  // Back where they started after two rounds.
  EXPECT_EQ(stored().dump(), layout::default_layout().dump());
}

TEST_F(Editor, MarginsAreWholeNumbersWithinTheScale) {
  open();
  // The .5 cases pin down rounding to the even neighbour: 49.5 and 50.5 both give 50, and 51.5
  // gives 52. Rounding halves up would turn 50.5 into 51.
  const struct {
    double set;
    int want;
  } cases[] = {{0, 0}, {500, 500}, {49.5, 50}, {50.5, 50}, {123.4, 123}, {51.5, 52}};
  for (const auto& c : cases) {
    scales().at(0)("set", c.set);
    testing_support::pump();
    const Json top = stored()["top_margin_px"];
    EXPECT_TRUE(top.is_number_integer()) << c.set;
    EXPECT_EQ(top, c.want) << c.set;
    EXPECT_EQ(value_text(0), std::to_string(c.want));
  }

  // Stored values out of range, fractional or not numbers open clamped, rounded or default.
  const struct {
    Json top, bottom;
    int want_top, want_bottom;
  } opened[] = {{700, -20, 500, 0}, {12.6, "wide", 13, 50}, {true, nullptr, 50, 50}};
  // Opening also writes the cleaned values back, which is why the database is checked as well as
  // the labels. Thus 700 and -20 become 500 and 0, and 12.6 becomes 13. The text, the boolean and
  // null all fall back to 50, so true does not count as 1.
  for (const auto& c : opened) {
    Json config = layout::default_layout();
    config["top_margin_px"] = c.top;
    config["bottom_margin_px"] = c.bottom;
    layout::set_custom_layout(config);
    reopen();
    EXPECT_EQ(stored()["top_margin_px"], c.want_top) << c.top;
    EXPECT_EQ(stored()["bottom_margin_px"], c.want_bottom) << c.bottom;
    EXPECT_EQ(value_text(0), std::to_string(c.want_top));
    EXPECT_EQ(value_text(1), std::to_string(c.want_bottom));
  }
}

TEST_F(Editor, UploadsAPngOrJpegAndRefusesOtherFiles) {
  open();
  testing_support::TempDir source;
  // The upper-case JPG ending is deliberate: it must be accepted, and the stored copy still gets
  // the lower-case name background.jpg.
  const fs::path scan = testing_support::make_image(source.path(), "SCAN.JPG", "-size 124x175 xc:gold", "JPEG");

  gui.answer("tk_getOpenFile", scan.string());
  press("Upload Image...");
  const fs::path copy = gui.data_dir() / "custom_layout" / "background.jpg";
  // Byte equality shows that the picture is copied as it is and not encoded again.
  EXPECT_EQ(testing_support::read_all(copy), testing_support::read_all(scan));
  EXPECT_EQ(stored()["background_image_path"], copy.string());
  EXPECT_EQ(status(), "Current: " + copy.string());
  const auto chooser = gui.dialogs_of("tk_getOpenFile").at(0);
  EXPECT_EQ(chooser.option("title"), "Choose a background/letterhead image");
  EXPECT_EQ(chooser.option("parent"), dialog->window().path());

  // A GIF: refused, nothing changes.
  const Json before = stored();
  // No such GIF is created in the folder, so the refusal has to come from the file name, before
  // anything tries to read the file.
  gui.answer("tk_getOpenFile", (source.path() / "letterhead.gif").string());
  press("Upload Image...");
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Invalid file");
  EXPECT_EQ(boxes[0].option("message"), "Choose a PNG or JPG image.");
  EXPECT_EQ(boxes[0].option("parent"), dialog->window().path());
  // Cancel: nothing either.
  press("Upload Image...");
  // No answer was scripted for the last press, so the chooser came back empty, as it does when the
  // user cancels.
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(status(), "Current: " + copy.string());

  // The stored copy chosen again: an error box, the copy intact.
  gui.answer("tk_getOpenFile", copy.string());
  press("Upload Image...");
  EXPECT_EQ(gui.dialogs_of("tk_messageBox").back().option("title"), "Failed to save");
  // Copying a file onto itself can truncate it before it is read, so the message alone is not
  // enough and the bytes are compared too.
  EXPECT_EQ(testing_support::read_all(copy), testing_support::read_all(scan));
  EXPECT_EQ(stored(), before);

  // A letterhead that cannot be deleted (a file of /proc refuses even root) stays named.
  Json undeletable = stored();
  // The path goes directly into the config, because an upload would store a copy in the data
  // folder, and that copy could be deleted.
  undeletable["background_image_path"] = "/proc/self/status";
  layout::set_custom_layout(undeletable);
  reopen();
  press("Remove Image");
  EXPECT_EQ(gui.dialogs_of("tk_messageBox").back().option("title"), "Failed to save");
  EXPECT_EQ(stored(), undeletable);
  EXPECT_EQ(status(), "Current: /proc/self/status");
  // Puts the real copy back into the config so that the last removal has a deletable file to work
  // on.
  layout::set_custom_layout(before);
  reopen();

  press("Remove Image");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(stored()["background_image_path"].is_null());
  EXPECT_EQ(status(), "Not set.");
}

// Changes the image, a margin, two switches and the marker first, so that the reset has something
// to undo in each kind of setting. Answering "no" must leave all of that in place.
TEST_F(Editor, ResetAsksFirstThenRestoresDefaultsButKeepsTheImage) {
  testing_support::TempDir source;
  const fs::path png = testing_support::make_png(source.path(), "head.png", 62, 88);
  open();
  gui.answer("tk_getOpenFile", png.string());
  press("Upload Image...");
  scales().at(1)("set", 222);
  testing_support::invoke(of_class("TCheckbutton").at(0));
  testing_support::invoke(of_class("TCheckbutton").at(3));
  const auto [cx, cy] = marker_centre();
  drag(cx, cy, {{cx - 50, cy - 100}});
  const Json changed = stored();
  // Makes sure the drag was really stored; otherwise the marker check at the end would pass
  // without a reset.
  ASSERT_TRUE(changed["generated_by_x"].is_number_integer());

  gui.answer("tk_messageBox", "no");
  press("Reset to Default");
  const auto question = gui.dialogs_of("tk_messageBox").back();
  EXPECT_EQ(question.option("title"), "Confirm");
  EXPECT_EQ(question.option("message"),
            "Reset all custom layout settings to their defaults? Your uploaded image stays, if you have one.");
  EXPECT_EQ(stored(), changed);

  gui.answer("tk_messageBox", "yes");
  press("Reset to Default");
  Json want = layout::default_layout();
  // The image path is the one value carried over from the changed config; the rest must match the
  // defaults down to the dumped text.
  want["background_image_path"] = changed["background_image_path"];
  EXPECT_EQ(stored().dump(), want.dump());
  const auto checks = of_class("TCheckbutton");
  EXPECT_FALSE(checks[0]("instate", "selected").to_bool());
  EXPECT_TRUE(checks[3]("instate", "selected").to_bool());
  EXPECT_EQ(value_text(1), "50");
  EXPECT_EQ(status(), "Current: " + changed["background_image_path"].get<std::string>());
  // The marker is back at its default place.
  const auto [w, h] = layout::generated_by_text_size();
  const auto [dx, dy] = layout::default_generated_by_position();
  const auto c = coords(dialog->marker_id());
  // Stored positions are in page pixels and canvas items in preview pixels, so the expected corner
  // and size are the page values times SCALE.
  EXPECT_NEAR(c[0], dx * preview::SCALE, 1e-9);
  EXPECT_NEAR(c[1], dy * preview::SCALE, 1e-9);
  EXPECT_NEAR(c[2] - c[0], w * preview::SCALE, 1e-9);
  EXPECT_NEAR(c[3] - c[1], h * preview::SCALE, 1e-9);
}

TEST_F(Editor, MarkerSitsAtTheDefaultUntilBothCoordinatesAreStored) {
  const auto [dx, dy] = layout::default_generated_by_position();
  // Y stays null in each case, so a lone x of 300, as a number or as text, must not move the
  // marker.
  for (const Json& x : {Json(nullptr), Json(300), Json("300")}) {
    Json config = layout::default_layout();
    config["generated_by_x"] = x;
    layout::set_custom_layout(config);
    // The first pass has no window to close yet, and reopen() would go through the null pointer.
    if (dialog == nullptr) {
      open();
    } else {
      reopen();
    }
    const auto c = coords(dialog->marker_id());
    EXPECT_NEAR(c[0], dx * preview::SCALE, 1e-9) << x;
    EXPECT_NEAR(c[1], dy * preview::SCALE, 1e-9) << x;
  }
}

TEST_F(Editor, DraggingTheMarkerStoresItsClampedPageTopLeft) {
  open();
  const auto [dx, dy] = layout::default_generated_by_position();
  const auto [w, h] = layout::generated_by_text_size();
  const auto [cx, cy] = marker_centre();

  // Nothing is stored while the pointer moves.
  testing_support::generate(dialog->canvas(), "<ButtonPress-1>", "-x", cx, "-y", cy);
  testing_support::generate(dialog->canvas(), "<B1-Motion>", "-x", cx - 100, "-y", cy - 200);
  // Motion moves only the item on the canvas; the position is written on release, which spares a
  // database write per motion event.
  EXPECT_TRUE(stored()["generated_by_x"].is_null());
  testing_support::generate(dialog->canvas(), "<ButtonRelease-1>", "-x", cx - 100, "-y", cy - 200);
  Json s = stored();
  ASSERT_TRUE(s["generated_by_x"].is_number_integer());
  // A drag of 100 preview pixels is about 344 page pixels, as the scale is roughly 0.29. The
  // result is stored as a whole number, hence the tolerance of half a pixel.
  EXPECT_NEAR(s["generated_by_x"].get<int>(), dx - 100 / preview::SCALE, 0.5 + 1e-9);
  EXPECT_NEAR(s["generated_by_y"].get<int>(), dy - 200 / preview::SCALE, 0.5 + 1e-9);
  auto c = coords(dialog->marker_id());
  // After the release the marker sits at the stored whole page pixel, so the preview and the
  // config agree exactly.
  EXPECT_NEAR(c[0], s["generated_by_x"].get<int>() * preview::SCALE, 1e-9);

  // Far past the canvas: the marker stays inside and the line stays on the page.
  const auto [cx2, cy2] = marker_centre();
  testing_support::generate(dialog->canvas(), "<ButtonPress-1>", "-x", cx2, "-y", cy2);
  // The clamp has to work during the motion, before the release: the right edge stops at the
  // preview width and the top edge at 0.
  testing_support::generate(dialog->canvas(), "<B1-Motion>", "-x", 2000, "-y", -3000);
  c = coords(dialog->marker_id());
  EXPECT_NEAR(c[2], preview::PREVIEW_WIDTH, 1e-9);
  EXPECT_NEAR(c[1], 0, 1e-9);
  testing_support::generate(dialog->canvas(), "<ButtonRelease-1>", "-x", 2000, "-y", -3000);
  s = stored();
  EXPECT_EQ(s["generated_by_y"], 0);
  // The text must not run past the page edge. Converting to whole page pixels may leave it up to
  // one pixel short, which the next check allows.
  EXPECT_LE(s["generated_by_x"].get<int>() + w, layout::PAGE_WIDTH_PX);
  EXPECT_GE(s["generated_by_x"].get<int>() + w, layout::PAGE_WIDTH_PX - 1);

  const auto [cx3, cy3] = marker_centre();
  drag(cx3, cy3, {{-900, 4000}});
  s = stored();
  EXPECT_EQ(s["generated_by_x"], 0);
  EXPECT_LE(s["generated_by_y"].get<int>(), layout::PAGE_HEIGHT_PX - h);
  EXPECT_GE(s["generated_by_y"].get<int>(), layout::PAGE_HEIGHT_PX - h - 1);
  c = coords(dialog->marker_id());
  EXPECT_GE(c[0], 0);
  EXPECT_LE(c[3], preview::PREVIEW_HEIGHT + 1e-9);
}

TEST_F(Editor, ClicksWithoutMotionLeaveThePositionWhereItIs) {
  open();
  const auto [dx, dy] = layout::default_generated_by_position();
  // Repeated clicks would expose drift: if each one converted the position to preview pixels and
  // back with a small loss, the errors would add up over five rounds. A click does store the
  // position, here exactly the default.
  for (int i = 0; i < 5; ++i) {
    const auto [cx, cy] = marker_centre();
    drag(cx, cy, {});
    EXPECT_EQ(stored()["generated_by_x"], dx) << "click " << i;
    EXPECT_EQ(stored()["generated_by_y"], dy) << "click " << i;
  }
  // A press beside the marker moves and stores nothing.
  Json config = layout::default_layout();
  // Back to null coordinates, so that anything stored by the press beside the marker would be
  // noticed.
  layout::set_custom_layout(config);
  reopen();
  drag(5, 5, {{200, 200}});
  EXPECT_TRUE(stored()["generated_by_x"].is_null());
  const auto c = coords(dialog->marker_id());
  EXPECT_NEAR(c[0], dx * preview::SCALE, 1e-9);
}

TEST_F(Editor, GuidesFollowTheMargins) {
  open();
  // Looks the guides up again at each call, so the checks do not depend on whether a redraw moves
  // the items or replaces them.
  const auto guides = [&] { return guide_ys(); };
  EXPECT_EQ(guides().size(), 2u);
  scales().at(0)("set", 0);
  scales().at(1)("set", 0);
  EXPECT_NEAR(guides().at(0), 0, 1e-9);
  EXPECT_NEAR(guides().at(1), 509, 1e-9);
  scales().at(0)("set", 500);
  scales().at(1)("set", 500);
  // 500 page pixels at a scale of about 0.29032 are 145.16 preview pixels. The bottom guide is
  // measured up from the lower edge: 509 - 145.16 = 363.84.
  EXPECT_NEAR(guides().at(0), 145.16, 0.01);
  EXPECT_NEAR(guides().at(1), 363.84, 0.01);
  // Drawn under the marker, dashed blue.
  const auto all = tk::strings(dialog->canvas()("find", "all"));
  // Tk lists canvas items from the bottom up, so the last one is on top. The marker has to be
  // there, or a guide could cover it.
  EXPECT_EQ(tk::strings(dialog->canvas()("gettags", all.back())), std::vector<std::string>{"marker"});
  const std::string first_guide = tk::strings(dialog->canvas()("find", "withtag", "guide")).at(0);
  EXPECT_EQ(dialog->canvas()("itemcget", first_guide, "-fill").str(), "#2563eb");
  EXPECT_EQ(tk::strings(dialog->canvas()("itemcget", first_guide, "-dash")), (std::vector<std::string>{"4", "2"}));
}

TEST_F(Editor, TheLetterheadIsDecodedOnceAndShownOverWhiteInOnePhoto) {
  testing_support::TempDir source;
  // Left half transparent, right half opaque blue.
  const fs::path png = testing_support::make_image(
      source.path(), "head.png", "-size 200x280 xc:none -fill blue -draw 'rectangle 100,0 199,279'", "PNG32");
  open();
  gui.answer("tk_getOpenFile", png.string());
  press("Upload Image...");
  EXPECT_EQ(dialog->background().decode_count(), 1);
  // The list of Tk images is recorded after the upload. Fifty redraws must leave it unchanged,
  // since an image created per redraw and not deleted would pile up in the interpreter.
  const std::vector<std::string> images = tk::strings(tk::call("image", "names"));

  for (int i = 0; i < 50; ++i) {
    scales().at(0)("set", 10 + i);
    dialog->_redraw_canvas();
  }
  EXPECT_EQ(tk::strings(tk::call("image", "names")), images);
  EXPECT_EQ(dialog->background().decode_count(), 1);

  const std::string first = tk::strings(dialog->canvas()("find", "all")).at(0);
  ASSERT_EQ(dialog->canvas()("type", first).str(), "image");
  const std::string photo = dialog->canvas()("itemcget", first, "-image").str();
  // The picture is stretched to 360x509, so its halves meet at x = 180. Column 40 lies in the
  // transparent half and must show white; column 300 lies in the blue one.
  EXPECT_EQ(tk::strings(tk::call(photo, "get", 40, 250)), (std::vector<std::string>{"255", "255", "255"}));
  EXPECT_EQ(tk::strings(tk::call(photo, "get", 300, 250)), (std::vector<std::string>{"0", "0", "255"}));
  EXPECT_EQ(tk::call("image", "width", photo).to_int(), 360);
  EXPECT_EQ(tk::call("image", "height", photo).to_int(), 509);

  // A new file under the same name is decoded again, into the same photo.
  testing_support::make_image(gui.data_dir() / "custom_layout", "background.png", "-size 10x10 xc:red", "PNG32");
  // The rewrite can follow the upload so closely that both get the same file time. Moving the time
  // five seconds ahead makes the change certain to be seen.
  fs::last_write_time(gui.data_dir() / "custom_layout" / "background.png",
                      fs::file_time_type::clock::now() + std::chrono::seconds(5));
  dialog->_redraw_canvas();
  settle();
  EXPECT_EQ(dialog->background().decode_count(), 2);
  // The photo name was read before the file changed, so a red pixel here shows that the same Tk
  // image was refilled.
  EXPECT_EQ(tk::strings(tk::call(photo, "get", 40, 250)), (std::vector<std::string>{"255", "0", "0"}));

  // A broken file: the white page with guides and marker, and no message.
  testing_support::write_file_bytes(gui.data_dir() / "custom_layout" / "background.png", "not a png");
  // Ten seconds ahead this time, to be later than the five given to the previous version.
  fs::last_write_time(gui.data_dir() / "custom_layout" / "background.png",
                      fs::file_time_type::clock::now() + std::chrono::seconds(10));
  dialog->_redraw_canvas();
  settle();
  EXPECT_NE(dialog->canvas()("type", tk::strings(dialog->canvas()("find", "all")).at(0)).str(), "image");
  // The four items are the page, the two guides and the marker.
  EXPECT_EQ(tk::strings(dialog->canvas()("find", "all")).size(), 4u);
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
}

TEST_F(Editor, TheDemoBillIsAnA4PdfOpenedOnceAndNeverSentToTheThermalPrinter) {
  auto spooler = std::make_shared<testing_support::FakePrintSpooler>();
  // The thermal printer is the only one available and also the configured one, so a demo bill sent
  // to a printer by mistake would appear in the fake spooler's jobs.
  spooler->printers = {"POS-80 Thermal"};
  testing_support::ScopedPrintSpooler scope(spooler);
  auto opener = std::make_shared<app::platform::FakeShellOpen>();
  app::platform::set_shell_open_for_testing(opener);
  app::printing::set_configured_printer("POS-80 Thermal");

  open();
  press("Generate Demo Invoice");
  const fs::path pdf = gui.data_dir() / "documents" / "DEMO-0001.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  // pdfinfo adds "(A4)" to the page size when it matches that format, so the check covers the real
  // PDF and not just its name.
  EXPECT_NE(testing_support::run_command("pdfinfo " + testing_support::shell_quote(pdf.string())).find("(A4)"),
            std::string::npos);
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], pdf);
  EXPECT_TRUE(spooler->jobs.empty());
  auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Demo generated");
  EXPECT_EQ(boxes[0].option("message"), "Demo invoice saved:\n" + pdf.string());
  EXPECT_EQ(boxes[0].option("parent"), dialog->window().path());
  // The button is usable again and the layout untouched.
  EXPECT_FALSE(by_text("Generate Demo Invoice")("instate", "disabled").to_bool());

  // With printing unavailable the demo has to end in an error box, the second box of this session,
  // and the button must still come back from its busy state.
  spooler->is_available = false;
  press("Generate Demo Invoice");
  boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].option("title"), "Failed to generate demo");
  EXPECT_EQ(boxes[1].option("message").rfind("Printing support is not installed", 0), 0u);
  // The opener is shared by the whole process, so the fake is taken out again before other tests
  // run.
  app::platform::set_shell_open_for_testing(nullptr);
}

TEST_F(Editor, TheWindowAnswersWhileAHugeLetterheadIsUploadedAndPrinted) {
  auto spooler = std::make_shared<testing_support::FakePrintSpooler>();
  testing_support::ScopedPrintSpooler scope(spooler);
  auto opener = std::make_shared<app::platform::FakeShellOpen>();
  app::platform::set_shell_open_for_testing(opener);
  testing_support::TempDir source;
  const fs::path huge = source.path() / "letterhead.png";
  testing_support::write_grey_png(huge, 9000, 9000, 90);

  // Done on the window's thread, each piece of work below held the window for all the time it
  // took (2.1 s for the upload, 1.0 s for the demo bill here); on a worker the window answers
  // within a small part of it. Half the work's own time in this run is the bound, so that it
  // grows with the load of the machine (or a sanitizer) as the work does.
  const auto answers_within_half_the_work = [&](const std::string& what, const char* button) {
    // The probe starts before the press, so time spent inside the button's own handler counts too.
    const testing_support::AnswerProbe probe;
    const auto start = std::chrono::steady_clock::now();
    testing_support::invoke(by_text(button));
    // Checked before any further events run: the press has to return with the work still going on,
    // which it could not do if the work ran inside the handler.
    EXPECT_TRUE(dialog->working());
    settle();
    const auto took = testing_support::milliseconds_since(start);
    // If the work took 2000 ms, the probe has to report less than 1000 ms.
    EXPECT_LT(probe.report(what + " (the work took " + std::to_string(took.count()) + " ms)"), took / 2);
  };
  open();
  gui.answer("tk_getOpenFile", huge.string());
  answers_within_half_the_work("uploading a 9000x9000 letterhead", "Upload Image...");
  const std::string first = tk::strings(dialog->canvas()("find", "all")).at(0);
  ASSERT_EQ(dialog->canvas()("type", first).str(), "image");
  const std::string photo = dialog->canvas()("itemcget", first, "-image").str();
  // The grey value 90 is the one written into the file, so the huge picture was really decoded and
  // shown and not dropped for its size.
  EXPECT_EQ(tk::strings(tk::call(photo, "get", 180, 250)), (std::vector<std::string>{"90", "90", "90"}));

  // Switches the custom layout on; it is off by default, and the demo bill would otherwise not use
  // the letterhead.
  press("Use a custom layout for printed invoices");
  answers_within_half_the_work("demo bill on a 9000x9000 letterhead", "Generate Demo Invoice");
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Demo generated");
  EXPECT_EQ(opener->opened.size(), 1u);
  app::platform::set_shell_open_for_testing(nullptr);
}

TEST_F(Editor, ClosingWhileTheLetterheadIsDecodedShowsNoError) {
  testing_support::TempDir source;
  const fs::path head = source.path() / "letterhead.png";
  testing_support::write_grey_png(head, 3000, 3000, 90);
  // Stored before the editor opens, so that opening alone starts the decode.
  ASSERT_TRUE(layout::set_background_image(head.string()));
  // Opened directly, because the fixture's open() waits until the decode is over, and this test
  // needs to close the window in the middle of it.
  dialog = CustomLayoutDialog::open(tk::root());
  ASSERT_TRUE(testing_support::pump_until([&] { return dialog->background().decoding(); }));
  // Closed, and the decode ends before the event loop gets to the editor's clean-up.
  dialog->window().destroy();
  // The wait that follows only sleeps and runs no events. The worker's result is therefore ready
  // but not taken when the editor's clean-up gets its turn.
  dialog = nullptr;
  while (app::ui::workers_running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A count of zero means that the closed editor has been disposed of. The pump after it gives a
  // late result the chance to show an error box, which must not happen.
  ASSERT_TRUE(testing_support::pump_until([] { return tk::self_owned_count() == 0; }));
  testing_support::pump();
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
}

// A letterhead the clerk abandoned changes nothing: the editor closed after the copy, during
// the decode, leaves the stored letterhead (file and path) as it was and no copy behind.
TEST_F(Editor, ClosingDuringAnUploadDropsItsOutcome) {
  testing_support::TempDir source;
  const fs::path old_head = source.path() / "old.png";
  // Grey 30 here and 90 in the new file, in different sizes, so the two letterheads can be told
  // apart by their bytes.
  testing_support::write_grey_png(old_head, 120, 170, 30);
  const fs::path stored_head = *layout::set_background_image(old_head.string());
  const std::string old_bytes = testing_support::read_all(old_head);
  const fs::path huge = source.path() / "letterhead.png";
  testing_support::write_grey_png(huge, 7000, 7000, 90);
  const Json before = stored();
  open();
  gui.answer("tk_getOpenFile", huge.string());
  testing_support::invoke(by_text("Upload Image..."));
  ASSERT_TRUE(dialog->working());
  // The copy is done (beside the letterhead, or over it); the outcome cannot have been taken,
  // as the event loop has not run since.
  const auto copied = [&] {
    // Searches the whole folder because the copy may have a temporary name. Comparing full
    // contents also means that a half-written copy does not count yet.
    for (const auto& e : fs::directory_iterator(stored_head.parent_path())) {
      if (testing_support::read_all(e.path()) == testing_support::read_all(huge)) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!copied() && std::chrono::steady_clock::now() < deadline) {
    // Sleeps instead of pumping: running events here could let the editor take the outcome before
    // the window is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(copied());
  dialog->window().destroy();
  dialog = nullptr;
  // Waits for the worker as well as the editor, since an abandoned copy may still have to be
  // removed after the window is gone.
  ASSERT_TRUE(testing_support::pump_until(
      [] { return app::ui::workers_running() == 0 && tk::self_owned_count() == 0; }, std::chrono::seconds(120)));
  testing_support::pump();
  EXPECT_TRUE(gui.dialogs_of("tk_messageBox").empty());
  EXPECT_EQ(stored(), before);  // nothing stored once the editor was gone
  EXPECT_EQ(testing_support::read_all(stored_head), old_bytes);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(stored_head.parent_path())) names.push_back(e.path().filename());
  // One name in the folder shows that the abandoned copy was cleaned up and that the old
  // letterhead kept its place.
  EXPECT_EQ(names, std::vector<std::string>{"background.png"});
}

TEST_F(Editor, APipeChosenAsLetterheadIsRefusedByName) {
  testing_support::TempDir source;
  // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
  // The file type therefore has to be checked before the file is opened.
  const testing_support::UnwrittenFifo pipe(source.path() / "letterhead.png");
  const fs::path& fifo = pipe.path();
  open();
  const Json before = stored();
  gui.answer("tk_getOpenFile", fifo.string());
  const testing_support::OwnTime begun;  // a wait on a pipe counts whole, the machine's load not
  press("Upload Image...");
  EXPECT_LT(begun.elapsed(), std::chrono::seconds(2));
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Failed to save");
  // The whole path is part of the message, so the user can see which choice was refused and why.
  EXPECT_EQ(boxes[0].option("message"), fifo.string() + " is a named pipe, not a regular file.");
  EXPECT_EQ(stored(), before);
}

// Does not use the fixture, whose SetUp would skip this test on a machine without a font, although
// the missing font is its very subject.
TEST(EditorWithoutFont, ShowsAnErrorAndOpensNoWindow) {
  GuiSession gui;
  app::ui::styles::apply_theme(tk::root());
  app::platform::set_fonts_for_testing(
      std::make_shared<app::platform::FakeFonts>(std::vector<app::platform::FontCandidate>{{"/nonexistent/x.ttf"}}));
  // The font choice is remembered within the process, so a font found by an earlier test would
  // hide the fake list. It is forgotten once more below, so that the failed search does not reach
  // later tests.
  app::text_shaping::_forget_font_choice();

  EXPECT_EQ(CustomLayoutDialog::open(tk::root()), nullptr);

  // The real fonts come back before the checks, so a failing assertion cannot leave the fake in
  // place.
  app::platform::set_fonts_for_testing(nullptr);
  app::text_shaping::_forget_font_choice();
  const auto boxes = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("message").rfind("No Bengali-capable font found (checked: /nonexistent/x.ttf", 0), 0u);
  EXPECT_EQ(tk::call("grab", "current").str(), "");
  for (const tk::Widget& w : tk::root().children()) EXPECT_NE(testing_support::widget_class(w), "Toplevel");
  // The font problem has to stop the opening before the defaults are written, so the database
  // still holds no layout at all.
  EXPECT_FALSE(app::database::get_config(layout::CONFIG_KEY).has_value());
}

}  // namespace
