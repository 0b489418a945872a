#pragma once
// Expense category store: the pick list of expense categories (`expense_categories`), seeded
// with ten defaults while the table is empty. Local only; rows are hidden, never deleted.

#include <array>
#include <string>
#include <vector>

namespace app::expense_categories_repo {

inline constexpr std::array<const char*, 10> DEFAULT_CATEGORIES = {
    "Office Rent",
    "Office Expenses",
    "Fuel/Transport",
    "Salaries",
    "Utility Bills (Electricity/Water/Internet)",
    "Customs/Duty",
    "Warehouse Rent",
    "Advertising/Marketing",
    "Repairs/Maintenance",
    "Other",
};

// Inserts the defaults (one shared created_at) when the table holds no row at all, hidden
// ones included; otherwise does nothing.
void ensure_seeded();

// Names of the active categories ordered by name (seeding first).
std::vector<std::string> list_active();

// Adds the name, made safe (text::safe_field_text) and trimmed, as an active category, or
// makes an existing one active again. A blank name does nothing.
void add_category(const std::string& name);

}  // namespace app::expense_categories_repo
