// Very long stored and web texts on the real display: every screen that shows them stays
// within the window sizes X accepts (32767 px), so the process lives, and shows them bounded.

#include <gtest/gtest.h>

#include "app/db/database.h"
#include "app/ui/settings_screen.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/text.h"
#include "customers_fixture.h"

namespace tk = app::ui::tk;
using customers_ui::CustomersUiTest;
using testing_support::pump;

namespace {

// Draws everything, then the largest width and height of any widget under `under`.
std::pair<long long, long long> drawn_extent(const tk::Widget& under) {
  tk::call("update");
  long long width = 0;
  long long height = 0;
  for (const tk::Widget& w : testing_support::descendants(under)) {
    width = std::max(width, tk::call("winfo", "width", w.path()).to_int());
    height = std::max(height, tk::call("winfo", "height", w.path()).to_int());
  }
  return {width, height};
}

constexpr long long kXLimit = 32767;

// Each a customer as the clerk stored it: a long name, or a long address, company or mobile.
struct LongCustomer {
  const char* what;
  std::size_t name, address, company, mobile;
  char32_t letter;
};
const LongCustomer kLongCustomers[] = {
    {"name of 2,000 W", 2000, 0, 0, 0, U'W'},
    {"name of 3,000", 3000, 0, 0, 0, U'W'},
    {"address, company and mobile of 4,000", 8, 4000, 4000, 4000, U'W'},
    {"everything 100,000 Bengali", 100000, 100000, 100000, 100000, U'\u09A8'},
    {"everything 100,000 W", 100000, 100000, 100000, 100000, U'W'},
};

std::string repeated(char32_t letter, std::size_t n) { return app::text::encode(std::u32string(n, letter)); }

using LongTexts = CustomersUiTest;

TEST_F(LongTexts, CustomerListAndFileShowLongStoredTextsBoundedAndWhole) {
  for (const LongCustomer& c : kLongCustomers) {
    SCOPED_TRACE(c.what);
    const std::string name = repeated(c.letter, c.name);
    const std::string address = repeated(c.letter, c.address);
    const std::string id = app::customers_repo::create_customer(
        {.customer_code = std::string("L-") + std::to_string(c.name) + std::to_string(c.address) +
                          std::to_string(static_cast<int>(c.letter)),
         .name = name,
         .mobile = repeated(c.letter, c.mobile),
         .company = repeated(c.letter, c.company),
         .address = address});
    screen()._refresh_list();
    auto [list_w, list_h] = drawn_extent(screen().frame());
    EXPECT_LE(list_w, kXLimit);
    EXPECT_LE(list_h, kXLimit);

    // Table cells are bounded too: Tk lays out a cell's whole text at every redraw.
    for (const auto& row : screen_testing::shown_rows(screen().tree())) {
      for (const std::string& value : row) EXPECT_LE(app::text::length(value), tk::kCellChars + 1);
    }

    auto file = open_file_of(id);
    auto [file_w, file_h] = drawn_extent(file->frame());
    EXPECT_LE(file_w, kXLimit);
    EXPECT_LE(file_h, kXLimit);
    // The header shows the name's start, cut with "…" when long; the record keeps it whole.
    bool name_shown = false;
    for (const tk::Widget& w : testing_support::descendants(file->content())) {
      if (testing_support::widget_class(w) != "TLabel") continue;
      const std::string text = w.cget("-text").str();
      if (text.size() > 3 && name.rfind(text.substr(0, text.size() - 3), 0) == 0 &&
          (text == name || text.substr(text.size() - 3) == "\u2026")) {
        name_shown = true;
      }
    }
    EXPECT_TRUE(name_shown);
    EXPECT_EQ(app::customers_repo::get_by_id(id)->text("name").value_or(""), name);
    file->frame().destroy();
    file.reset();
  }
}

TEST_F(LongTexts, SettingsProfileShowsAHugeWebAddressBounded) {
  for (const std::size_t length : {70000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string address = repeated(U'W', length);
    app::database::set_config("shop_address", address);
    app::ui::SettingsScreen settings(tk::root());
    settings.frame().pack("-fill", "both", "-expand", 1);
    pump();
    auto [w, h] = drawn_extent(settings.frame());
    EXPECT_LE(w, kXLimit);
    EXPECT_LE(h, kXLimit);
    EXPECT_EQ(app::database::get_config("shop_address").value_or(""), address);
    settings.frame().destroy();
  }
}

TEST_F(LongTexts, MessageBoxesQuoteLongTextsClippedKeepingBothEnds) {
  const std::string particular = repeated(U'\u0995', 10000);
  tk::show_error(tk::root(), "Invalid input", "Item \"" + particular + "\" needs an amount above 0.");
  tk::show_info(tk::root(), "Print", repeated(U'W', 100000));
  const auto boxes = gui_.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 2u);
  const std::string quoted = boxes[0].option("message");
  EXPECT_LT(app::text::length(quoted), 400u);
  EXPECT_EQ(quoted.rfind("Item \"\u0995", 0), 0u);
  EXPECT_NE(quoted.find("\u2026"), std::string::npos);
  EXPECT_TRUE(quoted.ends_with("\" needs an amount above 0.")) << quoted;
  EXPECT_LT(app::text::length(boxes[1].option("message")), 400u);
}

}  // namespace
