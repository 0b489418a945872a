#pragma once
// The pieces the list tabs share: field boxes of an entry form, the search row, a
// heading-only table with its scrollbar, and the confirmed action on the selected record.
//
// A table is reloaded whole: clear_table(), then one insert_row() per record in the store's
// order, entering the new item with its record id in the screen's RowIds. Actions find their
// record through RowIds only, never through the texts shown.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/db/database.h"
#include "app/ui/styles.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// Tree item id -> record id, for the items of the last reload.
using RowIds = std::map<std::string, std::string>;

// A box packed at the left of `row`, 10 px before the next one, holding a left-aligned
// `caption`; the caller creates the input control in the box and packs it under the caption.
tk::Widget field_box(const tk::Widget& row, const std::string& caption);

// "Search" and an entry 30 characters wide bound to `search`, 6 px apart, in a row packed
// across `parent` with 8 px below it. Every key release in the entry runs `on_key`.
tk::Widget make_search_row(const tk::Widget& parent, const tk::StringVar& search, const tk::Command& on_key);

// A heading-only treeview of `height` rows (extended selection, the toolkit's default) with a
// vertical scrollbar at its right, both in a frame the caller places. The columns are set up
// with setup_tree_columns in the order given; when some columns have no width, they alone
// take the table's extra width. Its cells are fitted to their columns (tk/fitted_cells.h):
// a text wider than its column ends in "…" after whole letters.
struct Table {
  tk::Widget frame;
  tk::Widget tree;
};
Table make_table(const tk::Widget& parent, const std::vector<styles::ColumnSpec>& columns, int height);

// Deletes every item of `tree` and empties `row_ids`.
void clear_table(const tk::Widget& tree, RowIds& row_ids);

// Inserts one item of a make_table table at `index` with `values` (one full text per column)
// and further option words (-tags ...); returns the item id. Every table fills its cells
// through this or insert_row: the table keeps the full texts (tk::full_values) and shows them
// fitted to the columns.
std::string add_row(const tk::Widget& tree, const std::vector<std::string>& values,
                    const std::vector<tk::Obj>& options = {}, const tk::Obj& index = "end");

// Inserts one item at the end with `values` (add_row) and enters it in `row_ids` with
// `record_id`; an item without a record id stays out of `row_ids`.
void insert_row(const tk::Widget& tree, RowIds& row_ids, const std::vector<std::string>& values,
                const std::optional<std::string>& record_id);

// Fills a table of many rows without holding the window: the first rows (a screenful and
// more) go in at once, the rest from idle callbacks in slices of about SLICE_BUDGET each, so
// that the window repaints and answers between them. Rows after the first page go in from the
// last upwards, each at the position just below the first page, so the shown top of the table
// stays put and no insert walks a long list of items (Tk finds a position by walking).
// Emptying the table for a new fill detaches the old items at once and deletes them from the
// same idle slices, once the new rows are in. A table filled through a filler gets its items
// from it only. GUI thread only; the filler's destruction drops the work left.
class TableFiller {
 public:
  static constexpr std::size_t FIRST_ROWS = 50;
  static constexpr std::chrono::milliseconds SLICE_BUDGET{25};

  // Inserts row `row` (0 = the first of the list) at tree position `position` and returns
  // the new item's id.
  using InsertAt = std::function<std::string(std::size_t row, std::size_t position)>;

  explicit TableFiller(tk::Widget tree);
  ~TableFiller();
  TableFiller(const TableFiller&) = delete;
  TableFiller& operator=(const TableFiller&) = delete;

  // Empties the table and inserts rows 0 .. count-1 through `insert`: the first page now,
  // the rest from idle callbacks. Rows of an earlier fill not inserted yet are dropped.
  void start(std::size_t count, InsertAt insert);
  // True while rows remain to be inserted or old items to be deleted.
  bool busy() const { return next_ > first_ || !detached_.empty(); }

 private:
  void slice();
  void schedule();
  void delete_detached(std::chrono::steady_clock::time_point deadline);

  tk::Widget tree_;
  InsertAt insert_;
  std::size_t first_ = 0;  // rows of the first page (inserted by start)
  std::size_t next_ = 0;   // one past the last row still to insert
  std::vector<std::string> items_;     // the items inserted since the last start
  std::vector<std::string> detached_;  // items of earlier fills, still to delete
  std::string after_id_;               // the pending idle callback, if any
  tk::Command slice_cmd_;
};

// A stored amount as a number; nullopt for NULL or a value that is not a number (a pulled
// row may hold one), so a reload never stops at such a row.
std::optional<double> stored_number(const database::Value& value);
// format_bdt of a stored amount ("Error: too large" when it cannot be shown), or ""
// when it is not a number.
std::string money_cell(const database::Value& value);

struct SelectionPrompt {
  std::string none_title;  // information box when nothing is selected
  std::string none_text;
  std::string question;  // asked in a Yes/No box titled "Confirm"
};

// The record id of the topmost selected item, once the user has answered Yes. nullopt when
// nothing is selected (after the information box), when the item has no record id (silently)
// or when the answer is No.
std::optional<std::string> confirmed_selection(const tk::Widget& tree, const RowIds& row_ids,
                                               const SelectionPrompt& prompt);

}  // namespace app::ui
