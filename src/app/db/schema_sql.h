#pragma once

namespace app::database {
// The whole schema script (src/app/db/schema.sql), embedded by the build.
extern const char* const kSchemaSql;
}  // namespace app::database
