#pragma once
// The text service the row drawer uses: measuring and drawing shaped text. The renderer hands
// one service to every row it draws; tests hand a fake that records the calls.

#include <string_view>

#include "app/printing/color.h"
#include "app/raster/image.h"

namespace app::printing {

class TextService {
 public:
  virtual ~TextService() = default;
  // Width in whole pixels of `text` at pixel size `size`.
  virtual int measure_text(std::string_view text, int size, bool bold) = 0;
  // Paints `text` with (x, y) the top-left of its line box; returns its advance, which equals
  // measure_text of the same text, size and weight.
  virtual int draw_text(raster::Image& img, int x, int y, std::string_view text, int size,
                        bool bold, Color fill) = 0;
};

// The shaping service of the program (HarfBuzz and FreeType); its failures propagate
// (text_shaping::MissingFontError when no Bengali-capable font exists).
TextService& shaped_text_service();

}  // namespace app::printing
