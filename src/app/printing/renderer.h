#pragma once
// The PDF renderer: lays a document's rows out on page images 1240 px wide, either on fixed
// pages (rows paginated) or on one page as tall as its content, draws them, writes one PDF of
// JPEG page pictures into the documents folder and opens it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/printing/color.h"
#include "app/printing/constants.h"
#include "app/printing/images.h"
#include "app/printing/pdf_writer.h"
#include "app/printing/rows.h"
#include "app/printing/text_service.h"
#include "app/raster/image.h"

namespace app::printing {

// A text drawn on top of every page with its line's top-left at (x, y), page pixels.
struct OverlayText {
  int x = 0;
  int y = 0;
  std::string text;
};

struct RenderOptions {
  bool open_after = true;                // open the written file with the associated program
  std::optional<int> page_height_px;     // fixed pages of this height; absent: one tall page
  double resolution = PAGE_DPI;          // dots per inch: points = pixels x 72 / resolution
  Color theme_color = BLACK;             // accent colour of rules, titles, box borders
  std::optional<std::string> background_image_path;  // letterhead under every page
  std::optional<int> top_padding;        // absent: PADDING; 0 is a valid margin
  std::optional<int> bottom_padding;     // absent: PADDING
  std::optional<std::vector<OverlayText>> overlay_texts;
  TextService* text_service = nullptr;   // absent: the shaped text service (tests pass fakes)
};

// Renders `rows` and saves "<_sanitize_filename(filename_base)>.pdf" in the documents folder,
// replacing a file of that name (through a temporary file, so a failed write leaves the old
// one intact). Never throws:
//  - no Bengali-capable font: ok false, error the text shaper's message, no file;
//  - any other failure while drawing or encoding: ok false, "Failed to create PDF: " + reason;
//  - the file cannot be written: ok false, "Failed to save PDF: " + reason;
//  - the file cannot be opened afterwards: ignored.
// Success: ok true, saved_path the full path.
PrintResult _render_pdf(std::string_view filename_base, int width_px, const RowList& rows,
                        const RenderOptions& options = {});

// The two halves of _render_pdf, for callers with work of their own to overlap with the
// drawing. _draw_pdf draws and encodes every page in memory (writes and opens nothing) and
// gives the pages or the failed result; _save_pdf writes what it made and opens the file.
// Neither throws.
struct DrawnPdf {
  std::optional<ImagePdf> pdf;
  std::optional<PrintResult> failure;
};
DrawnPdf _draw_pdf(int width_px, const RowList& rows, const RenderOptions& options = {});
PrintResult _save_pdf(std::string_view filename_base, const DrawnPdf& drawn,
                      const RenderOptions& options = {});

// The per-page step, sharing what is the same for every page of one document.
class PageRenderer {
 public:
  // `background` (RGB, may be null) and `overlays` (may be null) must outlive the renderer.
  PageRenderer(int width_px, int top_pad, const ImageCache& image_cache, Color theme_color,
               const raster::Image* background, const std::vector<OverlayText>* overlays,
               TextService& text_service);

  int content_width() const { return width_px_ - 2 * PADDING; }

  // A new RGB page width_px x height_px: the background stretched to exactly that size, or
  // white; the rows drawn from (PADDING, top_pad) down, each lower by the height of the one
  // before; then every overlay text at size TEXT_SIZE, regular, black. Errors propagate.
  raster::Image render_page(const RowList& page_rows, int height_px) const;
  // The same page drawn into `page`, whose memory is reused (one buffer for many pages).
  void render_page_into(const RowList& page_rows, int height_px, raster::Image& page) const;

 private:
  int width_px_;
  int top_pad_;
  const ImageCache& image_cache_;
  Color theme_color_;
  const raster::Image* background_;
  mutable raster::Image scaled_background_;  // the background at the last page size drawn
  const std::vector<OverlayText>* overlays_;
  TextService& text_;
};

}  // namespace app::printing
