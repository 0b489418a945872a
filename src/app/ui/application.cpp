#include "app/ui/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/ui/tk/interp.h"

namespace app::ui {

int run_application(const char* argv0, const std::function<AppServices()>& make_services,
                    const std::function<void(AppWindow&)>& on_started) {
  try {
    tk::Session session(argv0);
    auto window = std::make_unique<AppWindow>(make_services());
    if (on_started) on_started(*window);
    session.main_loop();
    if (workers_running() > 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
    return 0;
  } catch (const std::exception& e) {
    tk::report_error("start-up", e.what());
  } catch (...) {
    tk::report_error("start-up", "unknown exception");
  }
  return 1;
}

}  // namespace app::ui
