/*
 * Accepts the id and ignores it, so callers need no platform check.
 */
#include "app/platform/app_identity.h"

namespace app::platform {

void set_app_user_model_id(const std::string&) noexcept {}

}  // namespace app::platform
