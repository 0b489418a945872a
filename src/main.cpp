// Halvory Tarnlow: starts Tk, opens the main window and runs the event loop until it closes.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/platform/app_identity.h"
#include "app/ui/app_services.h"
#include "app/ui/app_window.h"
#include "app/ui/tk/interp.h"

int main(int /*argc*/, char** argv) {
  std::setlocale(LC_CTYPE, "");
  app::platform::set_app_user_model_id("Halvory.Halvory Tarnlow");
  try {
    app::ui::tk::Session session(argv[0]);
    auto window = std::make_unique<app::ui::AppWindow>(app::ui::default_services());
    session.main_loop();
    if (app::ui::workers_running() > 0) {
      // A sync or refresh is still running: it is abandoned. Leave without running static
      // destructors (the database connection among them) while the worker may still use them.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
  } catch (const std::exception& e) {
    app::ui::tk::report_error("start-up", e.what());
    return 1;
  } catch (...) {
    return 1;
  }
  return 0;
}
