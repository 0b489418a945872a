// Table cells fitted to their columns: a cell that does not fit ends in "…" after whole clusters
// (HarfBuzz's clusters on the printing face are the outside check), fits its column in the
// table's font, is fitted again after a column drag and a window resize, and the rows keep the
// texts of their records. Every table of the screens at 950 and 1366 px.
//
// With TARNLOW_SCREENSHOT_DIR set, the screens are saved there as PNG files to be looked at.

#include <gtest/gtest.h>
#include <hb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "app/db/repositories/expenses.h"
#include "app/db/repositories/services.h"
#include "app/platform/fonts.h"
#include "app/ui/expenses_screen.h"
#include "app/ui/number_input.h"
#include "app/ui/record_table.h"
#include "app/ui/reports_screen.h"
#include "app/ui/services_screen.h"
#include "app/ui/tk/fitted_cells.h"
#include "app/utils/dates.h"
#include "app/utils/text.h"
#include "customers_fixture.h"

namespace {

using namespace customers_ui;
using testing_support::pump;

const std::string kBengaliName = "মেসার্স চট্টগ্রাম কাস্টমস ক্লিয়ারেন্স অ্যান্ড ফরওয়ার্ডিং এজেন্সি লিমিটেড";
const std::string kLatinName = "Chittagong Customs Clearing and Shipping Agency Limited of Bangladesh";
const std::string kParticulars = "কাস্টমস ক্লিয়ারেন্স ফি, বন্দর ট্রেলার ভাড়া, স্বাস্থ্য সনদ ও ট্রেড লাইসেন্স";
const std::string kNote = "বন্দর থেকে ট্রেলার ভাড়া ও ট্রেড লাইসেন্স নবায়ন, চট্টগ্রাম কাস্টমস হাউস ট্রেডার্স";
const std::string kCategory = "অফিস ভাড়া, বিদ্যুৎ ও ইন্টারনেট বিল (চট্টগ্রাম শাখা)";

constexpr const char* kEllipsis = "\u2026";

// The Bengali face printed documents use.
std::string printing_face() {
  for (const auto& c : app::platform::linux_bengali_font_candidates()) {
    if (std::filesystem::exists(c.path)) return c.path;
  }
  return {};
}

// The code-point offsets where HarfBuzz starts a cluster in `text` on the printing face; ZWJ
// and ZWNJ stay with the cluster before them.
std::set<std::size_t> cluster_starts(const std::string& text) {
  const std::string file = printing_face();
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(hb_blob_create_from_file(file.c_str()),
                                                              hb_blob_destroy);
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face(hb_face_create(blob.get(), 0), hb_face_destroy);
  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font(hb_font_create(face.get()), hb_font_destroy);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buf(hb_buffer_create(), hb_buffer_destroy);
  hb_buffer_add_utf8(buf.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buf.get());
  hb_shape(font.get(), buf.get(), nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &n);
  std::set<std::size_t> starts{0};
  for (unsigned i = 0; i < n; ++i) {
    const std::string_view at = std::string_view(text).substr(info[i].cluster);
    if (at.starts_with("\u200c") || at.starts_with("\u200d")) continue;
    starts.insert(app::text::length(text.substr(0, info[i].cluster)));
  }
  return starts;
}

// The items drawn in `tree`, top to bottom: the item under each row's middle.
std::vector<std::string> items_in_view(const tk::Widget& tree) {
  const long long row = tk::call("ttk::style", "lookup", "Treeview", "-rowheight").to_int();
  const long long height = tk::call("winfo", "height", tree.path()).to_int();
  std::vector<std::string> items;
  for (long long y = row / 2; y < height; y += row) {
    const std::string item = tree("identify", "item", 20, y).str();
    if (!item.empty() && (items.empty() || items.back() != item)) items.push_back(item);
  }
  return items;
}

int measure(const tk::Obj& font, const std::string& text) {
  return static_cast<int>(tk::call("font", "measure", font, text).to_int());
}

// Checks every cell in view of `tree` against the full text of its row: the whole text when it
// fits its column, else a start of it ending at a cluster boundary, then "…", within the room.
// Returns the number of cut cells.
int expect_fitted(const tk::Widget& tree) {
  tk::Obj font = tk::call("ttk::style", "lookup", "Treeview", "-font");
  const std::vector<std::string> columns = tk::strings(tree.cget("-columns"));
  const long long tree_width = tk::call("winfo", "width", tree.path()).to_int();
  int cut = 0;
  for (const std::string& item : items_in_view(tree)) {
    const std::vector<std::string> shown = tk::strings(tree("item", item, "-values"));
    const std::vector<std::string> full = tk::full_values(tree, item);
    EXPECT_EQ(shown.size(), columns.size()) << item;
    EXPECT_EQ(full.size(), columns.size()) << item;
    long long x = 0;
    for (std::size_t i = 0; i < shown.size() && i < full.size(); ++i) {
      SCOPED_TRACE(full[i]);
      const long long width = tree("column", columns[i], "-width").to_int();
      const long long room = std::min(width, tree_width - 2 - x) - 8;  // Tk pads a cell 4 px a side
      x += width;
      EXPECT_LE(measure(font, shown[i]), std::max(room, static_cast<long long>(measure(font, kEllipsis))));
      if (shown[i] == full[i]) continue;
      ++cut;
      if (!shown[i].ends_with(kEllipsis)) {
        ADD_FAILURE() << "cut without an ellipsis: " << shown[i];
        continue;
      }
      const std::string head = shown[i].substr(0, shown[i].size() - std::string(kEllipsis).size());
      EXPECT_TRUE(full[i].starts_with(head)) << shown[i];
      EXPECT_TRUE(cluster_starts(full[i]).contains(app::text::length(head))) << shown[i];
      EXPECT_FALSE(head.ends_with("\u09CD")) << shown[i];  // no lone hasanta before the "…"
    }
  }
  return cut;
}

std::vector<tk::Widget> trees_under(const tk::Widget& under) {
  std::vector<tk::Widget> out;
  for (const tk::Widget& w : testing_support::descendants(under)) {
    if (testing_support::widget_class(w) == "Treeview") out.push_back(w);
  }
  return out;
}

void set_window_width(int width) {
  tk::call("wm", "geometry", ".", std::to_string(width) + "x740+0+0");
  testing_support::pump_until([width] { return tk::call("winfo", "width", ".").to_int() == width; });
  pump();
}

// Scrolls the page holding `w` (a scrolling frame's canvas) so that `w` is near its top.
void show_on_page(const tk::Widget& w) {
  for (std::string path = w.path(); path.rfind('.') != 0; path = path.substr(0, path.rfind('.'))) {
    const std::string parent = path.substr(0, path.rfind('.'));
    if (tk::call("winfo", "class", parent).str() != "Canvas") continue;
    const long long offset =
        tk::call("winfo", "rooty", w.path()).to_int() - tk::call("winfo", "rooty", path).to_int() - 60;
    const double height = static_cast<double>(tk::call("winfo", "height", path).to_int());
    tk::call(parent, "yview", "moveto", std::max(0.0, static_cast<double>(offset) / height));
    pump();
    return;
  }
}

void screenshot(const std::string& name) {
  const char* dir = std::getenv("TARNLOW_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  tk::call("update");
  testing_support::run_command("import -window " + tk::call("winfo", "id", ".").str() + " " +
                               testing_support::shell_quote((std::filesystem::path(dir) / (name + ".png")).string()));
}

class TableCells : public CustomersUiTest {
 protected:
  TableCells() {
    const std::string today = app::ui::today_iso();
    customer_ = app::customers_repo::create_customer(
        {.customer_code = "CUS-001", .name = kBengaliName, .mobile = "01711-000000", .company = kLatinName});
    app::customers_repo::create_customer({.customer_code = "CUS-002-LONG-CODE-OF-THE-WEB", .name = kLatinName,
                                          .company = kBengaliName});
    const std::string bill = app::invoices_repo::create_invoice(
        {.customer_id = customer_, .invoice_no = "INV-2026-CTG-000123", .date = today,
         .items = {{kParticulars, 3500.50}, {"Loading charge", 1200}}, .paid_now = 500});
    app::invoices_repo::record_payment(bill, today, 700, "bank transfer (Dutch-Bangla Bank Limited, Agrabad)");
    app::expenses_repo::create_expense(today, kCategory, 1500, kNote);
    app::expenses_repo::create_expense(today, "Transport", 250, kLatinName + " " + kLatinName);
    app::services_repo::create_service(kParticulars, 3500.50);
    app::services_repo::create_service(kLatinName, std::nullopt);
  }
  std::string customer_;
};

TEST_F(TableCells, EveryTableShowsCutCellsWithAnEllipsisAfterWholeClusters) {
  for (const int width : {950, 1366}) {
    SCOPED_TRACE(width);
    set_window_width(width);
    int cut = 0;
    const auto check = [&](const tk::Widget& frame, const std::string& name) {
      frame.pack("-fill", "both", "-expand", 1);
      pump();
      const std::vector<tk::Widget> trees = trees_under(frame);
      EXPECT_FALSE(trees.empty()) << name;
      for (const tk::Widget& tree : trees) cut += expect_fitted(tree);
      if (!trees.empty()) show_on_page(trees.front());
      screenshot(name + "-" + std::to_string(width));
      frame.pack_forget();
    };
    check(screen().frame(), "customers");
    {
      auto file = open_file_of(customer_);
      file->frame().pack_forget();
      check(file->frame(), "ledger");
      file->frame().destroy();
    }
    {
      app::ui::ExpensesScreen expenses(tk::root());
      check(expenses.frame(), "expenses");
      expenses.frame().destroy();
    }
    {
      app::ui::ServicesScreen services(tk::root());
      check(services.frame(), "services");
      services.frame().destroy();
    }
    {
      app::ui::ReportsScreen reports(tk::root());
      reports.frame().pack("-fill", "both", "-expand", 1);
      pump();
      testing_support::invoke(*testing_support::find_by_text("Generate Report", reports.content()));
      reports.frame().pack_forget();
      check(reports.frame(), "report");
      reports.frame().destroy();
    }
    EXPECT_GT(cut, 5);  // the long texts were cut somewhere: the check above looked at cuts
  }
}

// A plain table as the screens make them, in the root window.
struct PlainTable {
  app::ui::RowIds ids;
  app::ui::Table table;
  PlainTable() {
    table = app::ui::make_table(tk::root(), {{"name", "Name", 260, "w"}, {"note", "Note", std::nullopt, "w"}}, 12);
    table.frame.pack("-fill", "both", "-expand", 1);
  }
  std::string shown(const std::string& item, int column) const {
    return tk::strings(table.tree("item", item, "-values")).at(static_cast<std::size_t>(column));
  }
};

TEST_F(TableCells, AColumnDragAndAWindowResizeFitTheCellsAgain) {
  set_window_width(1366);
  PlainTable t;
  app::ui::insert_row(t.table.tree, t.ids, {kBengaliName, kNote}, "r1");
  app::ui::insert_row(t.table.tree, t.ids, {"Karim", kLatinName}, "r2");
  pump();
  const std::string first = tk::strings(t.table.tree("children", "")).at(0);
  EXPECT_EQ(tk::full_values(t.table.tree, first), (std::vector<std::string>{kBengaliName, kNote}));
  EXPECT_EQ(t.ids.at(first), "r1");
  const std::string name_wide = t.shown(first, 0);
  EXPECT_TRUE(name_wide.ends_with(kEllipsis));
  EXPECT_EQ(t.shown(first, 1), kNote);  // the note column has the rest of 1366 px
  expect_fitted(t.table.tree);

  // Drag the edge between the columns 120 px to the left, as the user does on the heading.
  const int edge = static_cast<int>(t.table.tree("column", "name", "-width").to_int());
  ASSERT_EQ(t.table.tree("identify", "region", edge, 10).str(), "separator");
  testing_support::generate(t.table.tree, "<ButtonPress-1>", "-x", edge, "-y", 10);
  testing_support::generate(t.table.tree, "<B1-Motion>", "-x", edge - 60, "-y", 10, "-state", 256);
  testing_support::generate(t.table.tree, "<B1-Motion>", "-x", edge - 120, "-y", 10, "-state", 256);
  testing_support::generate(t.table.tree, "<ButtonRelease-1>", "-x", edge - 120, "-y", 10, "-state", 256);
  ASSERT_LT(t.table.tree("column", "name", "-width").to_int(), edge - 100);
  EXPECT_LT(app::text::length(t.shown(first, 0)), app::text::length(name_wide));
  expect_fitted(t.table.tree);

  // The window made narrow: the stretching note column is cut too.
  set_window_width(600);
  EXPECT_TRUE(t.shown(first, 1).ends_with(kEllipsis));
  EXPECT_GT(expect_fitted(t.table.tree), 2);
  // And wide again: the whole note is back.
  set_window_width(1366);
  EXPECT_EQ(t.shown(first, 1), kNote);
  expect_fitted(t.table.tree);

  // A larger table font: the same room holds less.
  const std::string before = t.shown(first, 0);
  tk::call("ttk::style", "configure", "Treeview", "-font", app::ui::styles::font(14));
  pump();
  EXPECT_LT(app::text::length(t.shown(first, 0)), app::text::length(before));
  expect_fitted(t.table.tree);
}

TEST_F(TableCells, FiftyThousandRowsFitOnlyWhatIsInView) {
  set_window_width(950);
  PlainTable t;
  const auto fill_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50000; ++i) {
    app::ui::insert_row(t.table.tree, t.ids, {kBengaliName + " " + std::to_string(i), kNote}, std::to_string(i));
  }
  const auto filled = std::chrono::steady_clock::now() - fill_start;
  std::cout << "[ timing   ] 50,000 rows inserted in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(filled).count() << " ms\n";
  testing_support::AnswerProbe probe;
  pump();
  expect_fitted(t.table.tree);
  set_window_width(700);
  expect_fitted(t.table.tree);
  // A row far below the view is left as it was inserted: fitting every row at each change
  // held the window over a second at 50,000 rows.
  const std::string far = tk::strings(t.table.tree("children", "")).at(25000);
  EXPECT_EQ(t.shown(far, 0), kBengaliName + " 25000");
  // Far down the list, as the scrollbar takes it: the rows there are fitted when they show.
  t.table.tree("yview", "moveto", 0.75);
  pump();
  EXPECT_GT(expect_fitted(t.table.tree), 10);
  const std::string last = tk::strings(t.table.tree("children", "")).back();
  t.table.tree("see", last);
  pump();
  EXPECT_TRUE(t.shown(last, 0).ends_with(kEllipsis));
  // Filling costs about what Tk's own insert does; fitting adds a few dozen rows' worth. The
  // far row above catches fitting every row (1.1 s here); this bound, loose for a loaded or
  // sanitized run, catches a window held for seconds.
  EXPECT_LT(probe.report("fitting 50,000 rows"), std::chrono::milliseconds(2000));
  EXPECT_LT(filled, std::chrono::seconds(20));
}

}  // namespace
