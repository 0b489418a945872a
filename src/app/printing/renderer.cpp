#include "app/printing/renderer.h"

#include <filesystem>
#include <new>

#include "app/platform/shell_open.h"
#include "app/printing/documents.h"
#include "app/printing/drawing.h"
#include "app/printing/layout.h"
#include "app/printing/pagination.h"
#include "app/printing/pdf_writer.h"
#include "app/raster/draw.h"
#include "app/raster/jpeg_encode.h"
#include "app/raster/resample.h"
#include "app/text_shaping.h"

namespace app::printing {

namespace {

constexpr int JPEG_QUALITY = 90;

// The letterhead as RGB, transparent parts composited over white; nullopt for an absent or
// empty path, a path naming no regular file, or a file that cannot be decoded for any reason
// (memory included): the pages are then plain white.
std::optional<raster::Image> load_background(const std::optional<std::string>& path) {
  const std::optional<raster::Image> rgba = load_image_file(path);
  if (!rgba) return std::nullopt;
  try {
    return raster::to_rgb_over(*rgba, WHITE);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

PageRenderer::PageRenderer(int width_px, int top_pad, const ImageCache& image_cache,
                           Color theme_color, const raster::Image* background,
                           const std::vector<OverlayText>* overlays, TextService& text_service)
    : width_px_(width_px),
      top_pad_(top_pad),
      image_cache_(image_cache),
      theme_color_(theme_color),
      background_(background),
      overlays_(overlays),
      text_(text_service) {}

raster::Image PageRenderer::render_page(const RowList& page_rows, int height_px) const {
  raster::Image page =
      background_ != nullptr && !background_->empty()
          ? (background_->width() == width_px_ && background_->height() == height_px
                 ? *background_
                 : raster::resize_bicubic(*background_, width_px_, height_px))
          : raster::Image::filled(width_px_, height_px, WHITE);
  raster::Draw draw(page);
  _draw_rows(page, draw, text_, page_rows, PADDING, top_pad_, content_width(), image_cache_,
             theme_color_);
  if (overlays_ != nullptr) {
    for (const OverlayText& overlay : *overlays_) {
      text_.draw_text(page, overlay.x, overlay.y, overlay.text, TEXT_SIZE, false, BLACK);
    }
  }
  return page;
}

PrintResult _render_pdf(std::string_view filename_base, int width_px, const RowList& rows,
                        const RenderOptions& options) {
  ImagePdf pdf(options.resolution);
  try {
    TextService& text =
        options.text_service != nullptr ? *options.text_service : shaped_text_service();
    ImageCache image_cache;
    _collect_images(rows, image_cache);
    const int top_pad = options.top_padding.value_or(PADDING);
    const int bottom_pad = options.bottom_padding.value_or(PADDING);
    const std::optional<raster::Image> background =
        load_background(options.background_image_path);
    const std::vector<OverlayText>* overlays =
        options.overlay_texts ? &*options.overlay_texts : nullptr;
    const PageRenderer renderer(width_px, top_pad, image_cache, options.theme_color,
                                background ? &*background : nullptr, overlays, text);

    // Each page is encoded as soon as it is drawn; only the JPEG bytes are kept.
    const auto add_page = [&](const RowList& page_rows, int height_px) {
      const raster::Image page = renderer.render_page(page_rows, height_px);
      pdf.add_page(raster::encode_jpeg(page, JPEG_QUALITY), page.width(), page.height());
    };
    if (options.page_height_px) {
      const int max_content_height = *options.page_height_px - top_pad - bottom_pad;
      for (const RowList& page_rows : _paginate_rows(rows, renderer.content_width(),
                                                     image_cache, max_content_height)) {
        add_page(page_rows, *options.page_height_px);
      }
    } else {
      const int total = rows_height(rows, renderer.content_width(), image_cache);
      add_page(rows, top_pad + bottom_pad + total);
    }
  } catch (const text_shaping::MissingFontError& e) {
    return PrintResult::failure(e.what());
  } catch (const std::bad_alloc&) {
    return PrintResult::failure("Failed to create PDF: not enough memory.");
  } catch (const std::exception& e) {
    return PrintResult::failure(std::string("Failed to create PDF: ") + e.what());
  } catch (...) {
    return PrintResult::failure("Failed to create PDF: unknown error.");
  }

  std::filesystem::path path;
  try {
    path = _documents_dir() / (_sanitize_filename(filename_base) + ".pdf");
    write_file_atomically(path, pdf.bytes());
  } catch (const std::bad_alloc&) {
    return PrintResult::failure("Failed to save PDF: not enough memory.");
  } catch (const std::exception& e) {
    return PrintResult::failure(std::string("Failed to save PDF: ") + e.what());
  }

  if (options.open_after) platform::shell_open().open(path);  // a failure is ignored
  return PrintResult::saved(path.string());
}

}  // namespace app::printing
