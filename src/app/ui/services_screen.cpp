/*
 * Maintains the catalogue of services: adds entries from a small form, lists the active ones that
 * match the search, and deactivates the selected one. Saving and removing both write through
 * services_repo and then call _refresh, which reloads the whole list, so the table shows what the
 * store holds. row_ids_ is filled together with the table and links the rows to service ids;
 * _delete_selected relies on it, so the two must be cleared and filled together.
 */
#include "app/ui/services_screen.h"

#include <optional>
#include <string>

#include "app/db/repositories/services.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/number_input.h"
#include "app/ui/tk/dialogs.h"
#include "app/utils/money_bounds.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::Command;
using tk::Obj;
using tk::Widget;

// _build comes first because it creates tree_, which _refresh clears and fills.
ServicesScreen::ServicesScreen(const Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  _build();
  _refresh();
}

void ServicesScreen::_build() {
  const Widget form = Widget::create("ttk::labelframe", content(), "-text", "Add Service", "-padding", 12);
  form.pack("-fill", "x", "-pady", tk::list(0, 12));
  const Widget row = Widget::create("ttk::frame", form);
  row.pack("-fill", "x");
  Widget::create("ttk::entry", field_box(row, "Service Name"), "-textvariable", name_var_.name(), "-width", 32)
      .pack("-anchor", "w");
  Widget::create("ttk::entry", field_box(row, "Default Price (\u09F3, optional)"), "-textvariable",
                 price_var_.name(), "-width", 14)
      .pack("-anchor", "w");
  save_cmd_ = Command([this](const std::vector<Obj>&) { _save(); }, "Save Service");
  Widget::create("ttk::button", form, "-text", "Save Service", "-style", "Brand.TButton", "-command",
                 save_cmd_.name())
      .pack("-anchor", "e", "-pady", tk::list(10, 0));

  // The search runs the same _refresh as saving and removing, so a search text still in the field
  // also filters the list after those.
  search_cmd_ = Command([this](const std::vector<Obj>&) { _refresh(); }, "service search");
  make_search_row(content(), search_var_, search_cmd_);

  const Table table =
      make_table(content(), {{"name", "Service", std::nullopt, "w"}, {"price", "Default Price", 160, "w"}}, 14);
  table.frame.pack("-fill", "both", "-expand", 1, "-pady", tk::list(4, 8));
  tree_ = table.tree;

  delete_cmd_ = Command([this](const std::vector<Obj>&) { _delete_selected(); }, "Remove Selected Service");
  Widget::create("ttk::button", content(), "-text", "Remove Selected Service", "-command", delete_cmd_.name())
      .pack("-anchor", "w");
}

void ServicesScreen::_save() {
  const std::string name = text::strip(name_var_.field_text());
  if (name.empty()) return tk::show_error(content(), "Invalid input", "Enter a service name.");
  // This name is reserved as a marker, so a real service must not carry it. The comparison uses
  // the stripped name; surrounding spaces do not get round it.
  if (name == ADD_NEW_SERVICE_SENTINEL) return tk::show_error(content(), "Invalid input", RESERVED_SERVICE_MESSAGE);
  const std::string price_text = text::strip(price_var_.field_text());
  std::optional<double> price;
  // A blank field leaves price without a value, which differs from a price of 0: the list shows
  // the first as a dash and the second as an amount.
  if (!price_text.empty()) {
    price = parse_float(price_text);
    if (!price) {
      return tk::show_error(content(), "Invalid input", "Enter the default price as a number, or leave it blank.");
    }
    // Zero and tiny prices are taken (to whole paisa, as shown); only the bound applies.
    if (const auto problem = money::form_amount_problem(*price, "The default price", true)) {
      return tk::show_error(content(), "Invalid input", *problem);
    }
    // Rounded only after the bound check has accepted the number as typed.
    price = money::whole_paisa(*price);
  }
  services_repo::create_service(name, price);
  // The fields are emptied only after create_service has returned; if it throws, the typed text is
  // still there for another try.
  name_var_.set("");
  price_var_.set("");
  _refresh();
}

void ServicesScreen::_refresh() {
  clear_table(tree_, row_ids_);
  for (const database::Row& row : services_repo::list_active(search_var_.get())) {
    const database::Value& price = row["default_price"];
    // The id goes in beside the visible cells and is not shown; it is what confirmed_selection
    // later hands back for the chosen row.
    insert_row(tree_, row_ids_, {row.text("name").value_or(""), price.is_null() ? "\u2014" : money_cell(price)},
               row.text("id"));
  }
}

void ServicesScreen::_delete_selected() {
  const std::optional<std::string> id = confirmed_selection(
      tree_, row_ids_, {"Select a service", "Select a service first.", "Remove this service from the catalog?"});
  // No id means there is nothing to remove, so neither the store nor the list is touched.
  if (!id) return;
  services_repo::deactivate_service(*id);
  _refresh();
}

}  // namespace app::ui
