// Halvory Tarnlow: opens the main window and runs until it is closed.

#include <clocale>

#include "app/platform/app_identity.h"
#include "app/platform/file_size_signal.h"
#include "app/ui/application.h"

int main(int /*argc*/, char** argv) {
  app::platform::ignore_file_size_signal();
  std::setlocale(LC_CTYPE, "");
  app::platform::set_app_user_model_id("Halvory.Halvory Tarnlow");
  return app::ui::run_application(argv[0], app::ui::default_services);
}
