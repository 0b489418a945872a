#include "app/printing/warm_up.h"

#include <string>
#include <utility>

#include "app/printing/constants.h"
#include "app/printing/page_buffers.h"
#include "app/printing/printers.h"
#include "app/raster/image.h"
#include "app/raster/jpeg_encode.h"
#include "app/text_shaping.h"

namespace app::printing {

namespace {

// Letters, vowel signs, digits and the taka sign; conjuncts are left to the first print.
constexpr const char* kBengali =
    "অআইঈউঊঋএঐওঔকখগঘঙচছজঝঞটঠডঢণতথদধনপফবভমযরলশষসহড়ঢ়য়ৎংঃঁ"
    "কা কি কী কু কূ কৃ কে কৈ কো কৌ ক্ ৳০১২৩৪৫৬৭৮৯";

std::string glyph_sample() {
  std::string sample = kBengali;
  for (char c = ' '; c <= '~'; ++c) sample += c;
  return sample;
}

void warm_fonts() {
  // A 1 x 1 target: every glyph is still rendered into the cache, then clipped away.
  raster::Image scratch(1, 1, raster::Mode::RGB);
  const std::string sample = glyph_sample();
  const std::pair<int, bool> styles[] = {{TEXT_SIZE, false}, {TEXT_SIZE, true},
                                         {BOLD_SIZE, true},  {TITLE_SIZE, true},
                                         {HEADER_SIZE, true}, {BULLET_TEXT_SIZE, false}};
  for (const auto& [size, bold] : styles) {
    text_shaping::draw_text(scratch, {0, 0}, sample, size, bold);
  }
}

template <typename Step>
void best_effort(Step step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void warm_up_printing() noexcept {
  best_effort([] { printing_available(); });
  best_effort(warm_fonts);
  best_effort([] { prepare_page_buffer(PAGE_WIDTH_PX, PAGE_HEIGHT_PX); });
  best_effort([] { raster::encode_jpeg(raster::Image::filled(16, 16, WHITE), 90); });
}

}  // namespace app::printing
