/*
 * Forwards the TextService interface to the text_shaping functions, packing x and y into one
 * point.
 */
#include "app/printing/text_service.h"

#include "app/text_shaping.h"

namespace app::printing {

namespace {

class ShapedTextService final : public TextService {
 public:
  int measure_text(std::string_view text, int size, bool bold) override {
    return text_shaping::measure_text(text, size, bold);
  }
  int draw_text(raster::Image& img, int x, int y, std::string_view text, int size, bool bold,
                Color fill) override {
    return text_shaping::draw_text(img, {x, y}, text, size, bold, fill);
  }
};

}  // namespace

TextService& shaped_text_service() {
  // Built on the first call, once even with several threads; callers share this object and must
  // not delete it.
  static ShapedTextService service;
  return service;
}

}  // namespace app::printing
