#pragma once
// Service catalogue store (`services`): billable services with an optional default price.
// Local only; a removed service is hidden (is_active = 0), never deleted.

#include <optional>
#include <string>
#include <vector>

#include "app/db/database.h"

namespace app::services_repo {

using database::Row;

// Active services ordered by name; a non-empty search (not trimmed) keeps names matching
// LIKE '%search%'.
std::vector<Row> list_active(const std::string& search = "");

// Inserts an active service (category '') and returns its id. The name is made safe (valid UTF-8
// without control characters), the price taken to whole paisa before it is checked: a price that is
// not a finite number throws repositories::BusinessRuleError(AMOUNT_NOT_FINITE), one beyond
// money::MAX_AMOUNT either way BusinessRuleError(amount_too_large_message()).
std::string create_service(const std::string& name,
                           const std::optional<double>& default_price = std::nullopt);

// Hides the service; an unknown id changes nothing.
void deactivate_service(const std::string& service_id);

}  // namespace app::services_repo
