// Theme styles, table columns and the scrolling container.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/scrollable.h"
#include "app/ui/styles.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace tk = app::ui::tk;
namespace styles = app::ui::styles;
using app::ui::ScrollableFrame;
using testing_support::GuiSession;
using testing_support::pump;

namespace {

std::string lookup(const char* style, const char* option, const char* state = nullptr) {
  if (state == nullptr) return tk::call("ttk::style", "lookup", style, option).str();
  return tk::call("ttk::style", "lookup", style, option, state).str();
}

TEST(Theme, InstallsTheNamedStylesAndStateMaps) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  EXPECT_EQ(tk::call("ttk::style", "theme", "use").str(), "clam");
  EXPECT_EQ(tk::root().cget("-background").str(), "white");
  EXPECT_EQ(lookup("Header.TFrame", "-background"), styles::SLATE_900);
  EXPECT_EQ(lookup("Sidebar.TFrame", "-background"), styles::SLATE_50);
  EXPECT_EQ(lookup("Muted.TLabel", "-foreground"), styles::SLATE_600);
  EXPECT_EQ(lookup("TLabel", "-foreground"), styles::SLATE_900);
  EXPECT_EQ(tk::strings(tk::Obj(lookup("Header.TLabel", "-font"))),
            (std::vector<std::string>{styles::font_family(), "12", "bold"}));
  EXPECT_EQ(lookup("Treeview", "-rowheight"), "28");
  EXPECT_EQ(lookup("TNotebook.Tab", "-padding"), "16 8");
  // Pressed is dark green, hover stays brand green, disabled falls back to the theme.
  EXPECT_EQ(lookup("Brand.TButton", "-background", "pressed"), styles::BRAND_GREEN_DARK);
  EXPECT_EQ(lookup("Brand.TButton", "-background", "active"), styles::BRAND_GREEN);
  EXPECT_EQ(lookup("Brand.TButton", "-foreground", "active"), "white");
  EXPECT_NE(lookup("Brand.TButton", "-background", "disabled"), styles::BRAND_GREEN);
}

// What the X server really draws with: the printed documents' Latin face when it is installed
// (fontconfig decides that, independently of us), the desktop's sans-serif otherwise.
TEST(Theme, WidgetFontsUseTheFaceOfThePrintedDocuments) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  const std::string expected =
      testing_support::run_command("fc-list ':family=Noto Sans' family").empty() ? "DejaVu Sans" : "Noto Sans";
  EXPECT_EQ(styles::font_family(), expected);
  // The fonts name a family that exists, not one left to fontconfig's fallback.
  const std::vector<std::string> families = tk::strings(tk::call("font", "families"));
  EXPECT_NE(std::find(families.begin(), families.end(), tk::strings(styles::font(10))[0]), families.end());
  const auto actual = [](const tk::Obj& font, const char* option) {
    return tk::call("font", "actual", font, option).str();
  };
  const tk::Widget title = tk::Widget::create("ttk::label", tk::root(), "-text", "করিম Karim",
                                              "-font", styles::font(14, true));
  EXPECT_EQ(actual(title.cget("-font"), "-family"), expected);
  EXPECT_EQ(actual(title.cget("-font"), "-weight"), "bold");
  EXPECT_EQ(actual(tk::call("ttk::style", "lookup", "Header.TLabel", "-font"), "-family"), expected);
  EXPECT_EQ(actual(tk::call("ttk::style", "lookup", ".", "-font"), "-family"), expected);
  // Entries and lists draw with Tk's own named fonts, which follow the same family.
  const tk::Widget entry = tk::Widget::create("ttk::entry", tk::root());
  EXPECT_EQ(actual(entry.cget("-font"), "-family"), expected);
  const tk::Widget picker = tk::Widget::create("listbox", tk::root());
  EXPECT_EQ(actual(picker.cget("-font"), "-family"), expected);
}

TEST(Theme, TreeColumnsShareOneAnchorForHeadingAndCells) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  const tk::Widget tree =
      tk::Widget::create("ttk::treeview", tk::root(), "-columns", tk::list("name", "amount"), "-show", "headings");
  const std::string default_width = tree("column", "name", "-width").str();
  styles::setup_tree_columns(tree, {{"name", "নাম Name", std::nullopt, "w"}, {"amount", "Amount", 120, "e"}});
  EXPECT_EQ(tree("heading", "name", "-text").str(), "নাম Name");
  EXPECT_EQ(tree("heading", "name", "-anchor").str(), "w");
  EXPECT_EQ(tree("column", "name", "-anchor").str(), "w");
  EXPECT_EQ(tree("column", "name", "-width").str(), default_width);
  EXPECT_EQ(tree("heading", "amount", "-anchor").str(), "e");
  EXPECT_EQ(tree("column", "amount", "-anchor").str(), "e");
  EXPECT_EQ(tree("column", "amount", "-width").str(), "120");
}

struct Scroller {
  GuiSession gui;
  tk::Widget top;
  std::unique_ptr<ScrollableFrame> frame;

  explicit Scroller(int rows, const std::vector<tk::Obj>& options = {"-padding", 12}) {
    styles::apply_theme(tk::root());
    tk::call("wm", "geometry", ".", "400x300");
    frame = std::make_unique<ScrollableFrame>(tk::root(), options);
    frame->frame().pack("-fill", "both", "-expand", 1);
    for (int i = 0; i < rows; ++i) {
      tk::Widget::create("ttk::label", frame->content(), "-text", "Row " + std::to_string(i)).pack("-anchor", "w");
    }
    testing_support::pump_until([&] { return frame->canvas().mapped(); });
    pump();
  }
  double top_fraction() const { return frame->canvas()("yview").elements().at(0).to_double(); }
};

TEST(ScrollableFrame, ContentFollowsCanvasWidthAndScrollRegionFollowsContent) {
  Scroller s(40);
  const auto& canvas = s.frame->canvas();
  const auto& content = s.frame->content();
  EXPECT_EQ(tk::call("winfo", "width", content.path()).to_int(), tk::call("winfo", "width", canvas.path()).to_int());
  const auto region = canvas.cget("-scrollregion").elements();
  ASSERT_EQ(region.size(), 4u);
  EXPECT_EQ(region[3].to_int(), tk::call("winfo", "reqheight", content.path()).to_int());

  tk::call("wm", "geometry", ".", "600x300");
  testing_support::pump_until([&] { return tk::call("winfo", "width", canvas.path()).to_int() > 500; });
  pump();
  EXPECT_EQ(tk::call("winfo", "width", content.path()).to_int(), tk::call("winfo", "width", canvas.path()).to_int());

  const long long tall = region[3].to_int();
  tk::Widget::create("ttk::label", content, "-text", "one more").pack();
  pump();
  EXPECT_GT(canvas.cget("-scrollregion").elements().at(3).to_int(), tall);
  EXPECT_EQ(s.frame->content().cget("-padding").str(), "12");
}

TEST(ScrollableFrame, WheelDeltasScrollWholeUnitsTowardZero) {
  struct Case {
    int delta;
    int units_down;
  };
  for (const Case c : {Case{-120, 1}, Case{-180, 1}, Case{-240, 2}, Case{-360, 3}, Case{-60, 0}, Case{-119, 0}}) {
    SCOPED_TRACE(c.delta);
    Scroller s(200);
    s.frame->_on_mousewheel(c.delta);
    const double after_down = s.top_fraction();
    if (c.units_down == 0) {
      EXPECT_EQ(after_down, 0.0);
      continue;
    }
    EXPECT_GT(after_down, 0.0);
    // The same number of units up returns to the top; one unit fewer does not.
    s.frame->_on_mousewheel(-c.delta);
    EXPECT_EQ(s.top_fraction(), 0.0);
    s.frame->_on_mousewheel(c.delta);
    if (c.units_down > 1) {
      s.frame->_on_mousewheel(120 * (c.units_down - 1));
      EXPECT_GT(s.top_fraction(), 0.0);
      s.frame->_on_mousewheel(120);
      EXPECT_EQ(s.top_fraction(), 0.0);
    }
  }
}

TEST(ScrollableFrame, WheelScrollsTheInnermostFrameUnderThePointer) {
  Scroller s(200);
  const tk::Widget row = s.frame->content().children().at(3);
  // X11's wheel buttons, over the canvas and over a row of the content.
  testing_support::generate(s.frame->canvas(), "<Button-5>", "-x", 5, "-y", 5);
  testing_support::generate(row, "<Button-5>", "-x", 2, "-y", 2);
  const double scrolled = s.top_fraction();
  EXPECT_GT(scrolled, 0.0);
  testing_support::generate(row, "<Button-4>", "-x", 2, "-y", 2);
  EXPECT_GT(s.top_fraction(), 0.0);
  EXPECT_LT(s.top_fraction(), scrolled);

  // A frame inside the page scrolls alone when the pointer is over it.
  auto inner = std::make_unique<ScrollableFrame>(s.frame->content());
  inner->frame().pack("-before", row.path());
  for (int i = 0; i < 60; ++i) tk::Widget::create("ttk::label", inner->content(), "-text", "inner").pack();
  pump();
  const double page = s.top_fraction();
  testing_support::generate(inner->content().children().at(0), "<Button-5>", "-x", 1, "-y", 1);
  EXPECT_GT(inner->canvas()("yview").elements().at(0).to_double(), 0.0);
  EXPECT_EQ(s.top_fraction(), page);

  // Once the inner frame object is gone, a wheel over what is left of it goes to the page.
  const tk::Widget left_over = inner->content().children().at(0);
  inner.reset();
  EXPECT_TRUE(tk::scroll_target_under(left_over.path(), -120));
  EXPECT_GT(s.top_fraction(), page);
}

TEST(ScrollableFrame, ShortContentStaysAtTheTopAndNoOptionsMeansPlainContent) {
  Scroller s(2, {});
  EXPECT_EQ(s.frame->content().cget("-padding").str(), "");
  s.frame->_on_mousewheel(-600);
  s.frame->canvas()("yview", "moveto", 0.5);
  EXPECT_EQ(s.top_fraction(), 0.0);
}

}  // namespace

namespace {

double view_bottom(const ScrollableFrame& frame) { return frame.canvas()("yview").elements().at(1).to_double(); }

TEST(ScrollableFrame, ViewStaysOnTheContentWhenItShrinks) {
  Scroller s(200);
  s.frame->canvas()("yview", "moveto", 1.0);
  pump();
  ASSERT_EQ(view_bottom(*s.frame), 1.0);
  const std::vector<tk::Widget> rows = s.frame->content().children();
  for (std::size_t i = 20; i < rows.size(); ++i) rows[i].destroy();
  pump();
  const auto& canvas = s.frame->canvas();
  const long long content_height = tk::call("winfo", "reqheight", s.frame->content().path()).to_int();
  EXPECT_EQ(canvas.cget("-scrollregion").elements().at(3).to_int(), content_height);
  // The visible strip lies within the content: its top edge is above the content's end.
  const double view_top = tk::call(canvas.path(), "canvasy", 0).to_double();
  const long long canvas_height = tk::call("winfo", "height", canvas.path()).to_int();
  EXPECT_LE(view_top + static_cast<double>(canvas_height), static_cast<double>(std::max(content_height, canvas_height)));
  EXPECT_EQ(view_bottom(*s.frame), 1.0);
}

// A label asking for more width than X allows for one window (32767 px) must not end the
// process: the content takes the canvas's width, not its texts' width.
TEST(ScrollableFrame, WideTextDoesNotMakeContentWiderThanTheCanvas) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  tk::call("wm", "geometry", ".", "400x300");
  // Built before the frame is ever laid out, as a screen builds its page.
  ScrollableFrame frame(tk::root(), {"-padding", 12});
  tk::Widget::create("ttk::label", frame.content(), "-text", std::string(3000, 'W'), "-font", styles::font(16, true))
      .pack("-anchor", "w");
  tk::Widget::create("ttk::label", frame.content(), "-text", std::string(100000, 'W')).pack("-anchor", "w");
  frame.frame().pack("-fill", "both", "-expand", 1);
  tk::call("update");
  EXPECT_EQ(tk::call("winfo", "width", frame.content().path()).to_int(),
            tk::call("winfo", "width", frame.canvas().path()).to_int());
}

}  // namespace
