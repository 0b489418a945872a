#pragma once
// A text service for geometry tests: widths come from a table, draw calls are recorded, and a
// drawn text leaves one pixel of its colour at its top-left so page probes can find it.

#include <map>
#include <string>
#include <vector>

#include "app/printing/text_service.h"

namespace app::printing {

struct DrawCall {
  int x;
  int y;
  std::string text;
  int size;
  bool bold;
  Color fill;
};

class FakeTextService : public TextService {
 public:
  std::map<std::string, int> widths;  // missing texts measure 0
  std::vector<DrawCall> calls;

  int measure_text(std::string_view text, int, bool) override {
    const auto it = widths.find(std::string(text));
    return it == widths.end() ? 0 : it->second;
  }
  int draw_text(raster::Image& img, int x, int y, std::string_view text, int size, bool bold,
                Color fill) override {
    calls.push_back({x, y, std::string(text), size, bold, fill});
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = fill.r, p[1] = fill.g, p[2] = fill.b;
    }
    return measure_text(text, size, bold);
  }
  const DrawCall* find(const std::string& text) const {
    for (const DrawCall& call : calls) {
      if (call.text == text) return &call;
    }
    return nullptr;
  }
};

}  // namespace app::printing
