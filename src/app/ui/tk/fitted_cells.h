#pragma once
// Table cells that never show a cut letter.
//
// Tk clips a treeview cell wider than its column at the column's edge, through a letter (a
// Bengali vowel sign drawn before its consonant stays alone). A fitted treeview shows in each
// cell the longest start of whole clusters that, with "…" after it, fits the column in the
// table's font (fit_width), and keeps the full texts: full_values() gives an item's texts as
// inserted; selection and the screens' record ids are untouched.
//
// Only the rows in view (and a page above and below) are fitted, and widths of texts are
// cached per font, so a table of 50,000 rows costs the same as one of 30. Rows are fitted again
// when they come into view (the tree's -yscrollcommand), when the window or a column changes
// size (<Configure>, a drag of a column's edge), when the theme or the table's font changes, and
// when the tree is mapped. A row not yet in view shows its text clipped as clip_cell.
//
// GUI thread only. Rows of a fitted tree go in through insert_fitted_row and out through
// delete_fitted_rows or delete_fitted_items; a row inserted otherwise is shown as given.

#include <string>
#include <vector>

#include "app/ui/tk/obj.h"
#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// Makes `tree` (a ttk::treeview) fitted until it is destroyed. Call it after setting the tree's
// -yscrollcommand, which it keeps calling; calling it again starts afresh.
void fit_cells(const Widget& tree);

// Inserts a top-level item at `index` ("end", 0, ...) whose cells hold `values`, one full text
// per column in the order of -columns, each on one line (text::one_line: a line break shows as
// a blank, another control character as nothing), with further option words (-tags ...);
// returns its id.
std::string insert_fitted_row(const Widget& tree, const Obj& index, const std::vector<std::string>& values,
                              const std::vector<Obj>& options = {});

// Deletes every item of `tree` and forgets their texts.
void delete_fitted_rows(const Widget& tree);

// Deletes `items` (top-level items of `tree`, attached or detached) and forgets their texts.
void delete_fitted_items(const Widget& tree, const std::vector<Obj>& items);

// The whole texts of `item`'s cells, each as one line (as inserted, through text::one_line);
// empty for an item unknown to the fitting.
std::vector<std::string> full_values(const Widget& tree, const std::string& item);

}  // namespace app::ui::tk
