#include "app/printing/page_buffers.h"

#include <mutex>
#include <utility>

#include "app/printing/color.h"

namespace app::printing {

namespace {

// An A4 page at 150 dpi is 6.5 MB; a taller page (a long monthly report) is not kept.
constexpr std::size_t kMostKeptBytes = 8u << 20;

std::mutex& kept_mutex() {
  static std::mutex m;
  return m;
}

raster::Image& kept() {
  static raster::Image page;
  return page;
}

}  // namespace

raster::Image take_page_buffer() {
  const std::lock_guard<std::mutex> lock(kept_mutex());
  return std::exchange(kept(), raster::Image{});
}

void keep_page_buffer(raster::Image&& page) {
  if (page.stride() * static_cast<std::size_t>(page.height()) > kMostKeptBytes) return;
  const std::lock_guard<std::mutex> lock(kept_mutex());
  kept() = std::move(page);
}

void prepare_page_buffer(int width, int height) {
  raster::Image page = take_page_buffer();
  page.refill(width, height, WHITE);
  keep_page_buffer(std::move(page));
}

}  // namespace app::printing
