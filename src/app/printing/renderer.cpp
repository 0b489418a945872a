#include "app/printing/renderer.h"

#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <system_error>

#include "app/platform/shell_open.h"
#include "app/printing/documents.h"
#include "app/printing/drawing.h"
#include "app/printing/layout.h"
#include "app/printing/page_buffers.h"
#include "app/printing/pagination.h"
#include "app/printing/pdf_writer.h"
#include "app/raster/draw.h"
#include "app/raster/jpeg_encode.h"
#include "app/raster/resample.h"
#include "app/text_shaping.h"

namespace app::printing {

namespace {

constexpr int JPEG_QUALITY = 90;

// Encodes drawn pages as JPEG into the PDF, each on a thread of its own while the next page is
// drawn into the other of two page buffers. Pages go into the PDF in the order drawn.
class PageEncoder {
 public:
  explicit PageEncoder(ImagePdf& pdf) : pdf_(pdf) { buffers_[0] = take_page_buffer(); }
  // Waits for an encoding still running: its buffer must not go before it ends.
  ~PageEncoder() {
    if (pending_.valid()) pending_.wait();
    keep_page_buffer(std::move(buffers_[0]));
  }
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;

  // The buffer to draw the next page into; not the one being encoded.
  raster::Image& next_buffer() { return buffers_[next_]; }

  // Starts encoding the page just drawn into next_buffer(), after adding the one before.
  void page_drawn() {
    collect();
    const raster::Image& page = buffers_[next_];
    width_ = page.width();
    height_ = page.height();
    try {
      pending_ = std::async(std::launch::async, [&page] { return raster::encode_jpeg(page, JPEG_QUALITY); });
    } catch (const std::system_error&) {  // no thread to be had: encode here
      std::promise<std::vector<std::uint8_t>> done;
      done.set_value(raster::encode_jpeg(page, JPEG_QUALITY));
      pending_ = done.get_future();
    }
    next_ = 1 - next_;
  }

  // Adds the last page.
  void finish() { collect(); }

 private:
  void collect() {
    if (pending_.valid()) pdf_.add_page(pending_.get(), width_, height_);
  }

  ImagePdf& pdf_;
  raster::Image buffers_[2];
  int next_ = 0;
  std::future<std::vector<std::uint8_t>> pending_;  // after buffers_: it may still read one
  int width_ = 0;
  int height_ = 0;
};

DrawnPdf failed_drawing(std::string message) {
  return DrawnPdf{std::nullopt, PrintResult::failure(std::move(message))};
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
  raster::Image page;
  render_page_into(page_rows, height_px, page);
  return page;
}

void PageRenderer::render_page_into(const RowList& page_rows, int height_px,
                                    raster::Image& page) const {
  if (background_ != nullptr && !background_->empty()) {
    if (background_->width() == width_px_ && background_->height() == height_px) {
      page = *background_;
    } else {
      // Scaled once per page size: every page of a document shows the same stretched image.
      if (scaled_background_.width() != width_px_ || scaled_background_.height() != height_px) {
        scaled_background_ = raster::resize_bicubic(*background_, width_px_, height_px);
      }
      page = scaled_background_;
    }
  } else {
    page.refill(width_px_, height_px, WHITE);
  }
  raster::Draw draw(page);
  _draw_rows(page, draw, text_, page_rows, PADDING, top_pad_, content_width(), image_cache_,
             theme_color_);
  if (overlays_ != nullptr) {
    for (const OverlayText& overlay : *overlays_) {
      text_.draw_text(page, overlay.x, overlay.y, overlay.text, TEXT_SIZE, false, BLACK);
    }
  }
}

DrawnPdf _draw_pdf(int width_px, const RowList& rows, const RenderOptions& options) {
  try {
    TextService& text =
        options.text_service != nullptr ? *options.text_service : shaped_text_service();
    ImageCache image_cache;
    _collect_images(rows, image_cache);
    const int top_pad = options.top_padding.value_or(PADDING);
    const int bottom_pad = options.bottom_padding.value_or(PADDING);
    const int content_width = width_px - 2 * PADDING;
    // Fixed pages, or one page as tall as the content; the letterhead is stretched to it once.
    const int page_height = options.page_height_px
                                ? *options.page_height_px
                                : top_pad + bottom_pad + rows_height(rows, content_width, image_cache);
    const std::shared_ptr<const raster::Image> background =
        stretched_background(options.background_image_path, width_px, page_height);
    const std::vector<OverlayText>* overlays =
        options.overlay_texts ? &*options.overlay_texts : nullptr;
    const PageRenderer renderer(width_px, top_pad, image_cache, options.theme_color, background.get(), overlays,
                                text);
    ImagePdf pdf(options.resolution);
    PageEncoder encoder(pdf);
    if (options.page_height_px) {
      const int max_content_height = page_height - top_pad - bottom_pad;
      for (const RowList& page_rows : _paginate_rows(rows, renderer.content_width(),
                                                     image_cache, max_content_height)) {
        renderer.render_page_into(page_rows, page_height, encoder.next_buffer());
        encoder.page_drawn();
      }
    } else {
      renderer.render_page_into(rows, page_height, encoder.next_buffer());
      encoder.page_drawn();
    }
    encoder.finish();
    return DrawnPdf{std::move(pdf), std::nullopt};
  } catch (const text_shaping::MissingFontError& e) {
    return failed_drawing(e.what());
  } catch (const std::bad_alloc&) {
    return failed_drawing("Failed to create PDF: not enough memory.");
  } catch (const std::exception& e) {
    return failed_drawing(std::string("Failed to create PDF: ") + e.what());
  } catch (...) {
    return failed_drawing("Failed to create PDF: unknown error.");
  }
}

PrintResult _save_pdf(std::string_view filename_base, const DrawnPdf& drawn,
                      const RenderOptions& options) {
  if (drawn.failure || !drawn.pdf) return drawn.failure.value_or(PrintResult::failure("Failed to create PDF."));
  std::filesystem::path path;
  try {
    path = _documents_dir() / (_sanitize_filename(filename_base) + ".pdf");
    drawn.pdf->save(path);
  } catch (const std::bad_alloc&) {
    return PrintResult::failure("Failed to save PDF: not enough memory.");
  } catch (const std::exception& e) {
    return PrintResult::failure(std::string("Failed to save PDF: ") + e.what());
  }

  if (options.open_after) platform::shell_open().open(path);  // a failure is ignored
  return PrintResult::saved(path.string());
}

PrintResult _render_pdf(std::string_view filename_base, int width_px, const RowList& rows,
                        const RenderOptions& options) {
  return _save_pdf(filename_base, _draw_pdf(width_px, rows, options), options);
}

}  // namespace app::printing
