#pragma once
// Reading the tables and message boxes of the list screens in GUI tests.

#include <string>
#include <vector>

#include "app/ui/tk/fitted_cells.h"
#include "app/ui/tk/widget.h"
#include "support/gui.h"

namespace screen_testing {

namespace tk = app::ui::tk;

// Each item's cell texts as the screen gave them (whole, whatever the columns show), in list
// order.
inline std::vector<std::vector<std::string>> table_rows(const tk::Widget& tree) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : tk::strings(tree("children", ""))) {
    std::vector<std::string> full = tk::full_values(tree, item);
    rows.push_back(full.empty() ? tk::strings(tree("item", item, "-values")) : std::move(full));
  }
  return rows;
}

// Each item's cell texts as the table shows them, in list order.
inline std::vector<std::vector<std::string>> shown_rows(const tk::Widget& tree) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : tk::strings(tree("children", ""))) {
    rows.push_back(tk::strings(tree("item", item, "-values")));
  }
  return rows;
}

// The cells of one column, in list order.
inline std::vector<std::string> column(const tk::Widget& tree, std::size_t index) {
  std::vector<std::string> cells;
  for (const auto& row : table_rows(tree)) cells.push_back(index < row.size() ? row[index] : "");
  return cells;
}

// Selects the items at `positions` (list order), in the order given.
inline void select_rows(const tk::Widget& tree, const std::vector<int>& positions) {
  const auto items = tk::strings(tree("children", ""));
  std::vector<tk::Obj> chosen;
  for (int p : positions) chosen.emplace_back(items.at(static_cast<std::size_t>(p)));
  tree("selection", "set", tk::make_list(chosen));
  testing_support::pump();
}

// "title: message" of every message box so far.
inline std::vector<std::string> boxes(const testing_support::GuiSession& gui) {
  std::vector<std::string> out;
  for (const auto& call : gui.dialogs_of("tk_messageBox")) {
    out.push_back(call.option("title") + ": " + call.option("message"));
  }
  return out;
}

}  // namespace screen_testing
