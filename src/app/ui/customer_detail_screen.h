#pragma once
// One customer's file on one scrolling page: a header with the customer's profile, four
// summary cards, the bill form ("Create New Invoice") and the payment form ("Add Payment")
// side by side, and the ledger of bills and payments with its search, "Print Selected
// Invoice" and "Manage Attachments".
//
// Built and filled by the constructor; `_refresh` reloads cards, the payment form's bill
// picker and the ledger. Everything runs on the GUI thread; store errors propagate to the
// caller (a button's handler shows them in an error box, and what was typed stays).
//
// Sources: customer_detail_screen.cpp (build, header, cards, ledger, refresh),
// customer_detail_bill_form.cpp, customer_detail_payment_form.cpp and
// customer_detail_print.cpp (printing a bill and the attachments dialog).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/db/database.h"
#include "app/db/repositories/invoice_items.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// The shipment-mode choices; the empty text means no mode.
inline constexpr std::array<const char*, 4> SHIPMENT_MODES = {"", "AIR", "SEA", "ROAD"};
// The last choice of every item row's service box: asks for a new service.
inline constexpr const char* ADD_NEW_SERVICE_SENTINEL = "+ Add new service...";
// Shown when that text is given as a new service's name: the item rows could never offer it.
inline constexpr const char* RESERVED_SERVICE_MESSAGE =
    "\"+ Add new service...\" is the list's own entry and cannot be a service name. Enter another name.";
// The payment methods offered, in order; "other" takes the free text when one is typed.
inline constexpr std::array<const char*, 5> PAYMENT_METHODS = {"cash", "bank", "bKash", "Nagad", "other"};

// One ledger row: a bill or a payment.
struct LedgerEntry {
  std::string date;
  std::string kind;       // "invoice" or "payment"
  std::string ref_label;  // the bill's number, for a payment the number of its bill
  std::string detail;     // a bill's service text, a payment's method
  double bill = 0;        // bills only
  double paid = 0;
  double due = 0;         // bills only
  std::string entity_id;  // the bill's or the payment's id
};

// The ledger of `bills` and `payments` (both as the stores give them, newest first): bill
// entries then payment entries, stably sorted by date text, oldest first. A payment's
// reference is the number of its bill, looked up among `bills` first and in the bill store
// when the bill is not among them (its id when there is no such bill).
std::vector<LedgerEntry> gather_ledger(const std::vector<database::Row>& bills,
                                       const std::vector<database::Row>& payments);

// The entries whose "ref detail date" text contains `search` (trimmed; both in lower case in
// every script that has case, so "über" finds "Übersee");
// every entry when the trimmed search is empty.
std::vector<LedgerEntry> filter_ledger(const std::vector<LedgerEntry>& entries, const std::string& search);

class CustomerDetailScreen : public ScrollableFrame {
 public:
  // One row of the bill form's line items; its two callbacks act on their own row.
  struct ItemRow {
    tk::Widget frame;
    tk::Widget combo;
    tk::FieldVar particular_var;
    tk::FieldVar amount_var;
    tk::Widget remove_button;
    tk::Command on_service_selected;
    tk::Command remove_row;
    tk::Command on_list_opened;  // the combobox's -postcommand: reads the catalogue afresh
  };

  // Builds the file of `customer_id` inside `parent` and fills it; `on_back` is called by
  // the back buttons. A customer id without a row gives the "Customer not found." view.
  CustomerDetailScreen(const tk::Widget& parent, std::string customer_id, std::function<void()> on_back);
  ~CustomerDetailScreen() override;

  const std::string customer_id;
  const std::function<void()> on_back;

  // The customer's row as it is stored now, or nullopt.
  std::optional<database::Row> _customer() const;

  // Reloads the cards, the bill picker (keeping the chosen bill while it is still due) and
  // the ledger. Does nothing on a "Customer not found." view.
  void _refresh();
  // Re-shows the ledger rows of the last refresh that match the search text.
  void _fill_ledger();

  // Bill form.
  void _reload_services();
  void _add_new_service(ItemRow& entry_state);
  void _add_item_row();
  void _recompute_total();
  // The line items in row order, or nullopt after an "Invalid input" box.
  std::optional<std::vector<invoice_items_repo::LineItem>> _collect_items();
  // Validates and saves the bill, resets the form, refreshes and, with print_after, prints
  // the new bill. The new bill's id, or nullopt when validation stopped it.
  std::optional<std::string> _save_invoice(bool print_after = false);

  // Payment form.
  void _save_payment();
  std::optional<std::string> _selected_payment_id() const;
  void _on_ledger_double_click();
  void _show_payment_details(const std::string& payment_id);

  // Printing and attachments (customer_detail_print.cpp).
  // The bill id of the topmost selected ledger row when that row is a bill row.
  std::optional<std::string> _selected_invoice_id() const;
  void _print_selected_invoice();
  // Prints the bill on a worker under the busy rule of `button` (the ledger's print button
  // by default; "Save & Print" passes its own); the outcome box goes over this file, or over
  // the main window when the file was closed meanwhile. Nothing when `button` is busy.
  void _print_invoice(const std::string& invoice_id);
  void _print_invoice(const std::string& invoice_id, const tk::Widget& button);
  void _manage_attachments();

  bool found() const { return found_; }

  // Widgets and variables (read by the methods above and by tests).
  tk::Widget stats_frame;
  tk::Widget ledger_tree;
  tk::Widget ledger_search_entry;
  tk::Widget items_container;
  tk::Widget inv_note_text;
  tk::Widget save_button;
  tk::Widget save_print_button;
  tk::Widget pay_invoice_combo;
  tk::Widget pay_method_combo;
  tk::Widget pay_method_custom_entry;
  tk::Widget save_payment_button;
  tk::Widget print_button;
  tk::Widget attachments_button;

  tk::StringVar ledger_search_var;
  tk::FieldVar inv_no_var;
  tk::FieldVar inv_date_var;
  tk::FieldVar inv_awb_var;
  tk::FieldVar inv_awb_date_var;
  tk::FieldVar inv_package_var;
  tk::FieldVar inv_weight_var;
  tk::FieldVar inv_mode_var;
  tk::FieldVar inv_paid_var;
  tk::StringVar inv_total_var;
  tk::StringVar pay_invoice_var;
  tk::FieldVar pay_date_var;
  tk::FieldVar pay_amount_var;
  tk::FieldVar pay_method_var;
  tk::FieldVar pay_method_custom_var;
  tk::FieldVar pay_note_var;

  std::unordered_map<std::string, database::Row> _service_by_label;
  std::vector<std::string> _service_names;
  std::vector<std::unique_ptr<ItemRow>> _item_rows;
  std::vector<std::string> _invoice_ids_for_payment;
  std::vector<LedgerEntry> _ledger_entries;  // gathered by the last refresh, unfiltered

 private:
  void _build();
  void _build_header(const database::Row& customer, const std::string& back_command);
  void _build_invoice_form(const tk::Widget& parent);
  void _build_payment_form(const tk::Widget& parent);
  void _build_ledger();
  void _field(const tk::Widget& parent, const std::string& label, const tk::StringVar& var);
  void _field_with_unit(const tk::Widget& parent, const std::string& label, const tk::StringVar& var,
                        const std::string& unit);
  void _refill_cards();
  void _refill_picker(const std::vector<database::Row>& bills);
  void _on_service_selected(ItemRow& row);
  void _remove_row(ItemRow& row);
  void _reset_invoice_form();
  void _on_method_selected();

  bool found_ = false;
  std::vector<tk::Command> commands_;  // buttons and bindings of the screen's own widgets
  // Adds a command that lives as long as the screen; returns its name for -command.
  std::string keep(tk::Command command);
};

}  // namespace app::ui
