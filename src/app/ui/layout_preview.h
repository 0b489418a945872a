#pragma once
// The pieces of the custom layout editor's page preview that need no dialog: the preview's
// scale, how stored margins and brand-line positions are read for display, the letterhead
// shown at preview size (decoded once per file version), and the demo bill.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/custom_layout.h"
#include "app/printing/invoice.h"
#include "app/raster/image.h"
#include "app/ui/tk/lifetime.h"

namespace app::ui::tk {
class Photo;
}

namespace app::ui::layout_preview {

// The preview canvas: the A4 page scaled to 360 pixels wide.
inline constexpr int PREVIEW_WIDTH = 360;
inline constexpr int PREVIEW_HEIGHT = 509;  // 360 * 1754 / 1240, rounded
inline constexpr double SCALE =
    static_cast<double>(PREVIEW_WIDTH) / custom_layout::PAGE_WIDTH_PX;  // page -> preview

inline constexpr int MARGIN_MIN = 0;
inline constexpr int MARGIN_MAX = 500;

// The stored margin under `key` when it is a JSON number (not a boolean), else `fallback`.
// The value is not rounded or clamped here.
double stored_margin(const custom_layout::CustomLayoutConfig& layout, const char* key, int fallback);

// A margin as the editor stores it: rounded half to even, then kept within 0..500.
int margin_px(double value);

// The stored brand-line position when both coordinates are JSON numbers (not booleans);
// nullopt otherwise (either one null, missing or of another type).
std::optional<std::pair<double, double>> stored_position(const custom_layout::CustomLayoutConfig& layout);

// The y of the top and bottom margin guides on the preview (fractions kept).
double top_guide_y(double top_margin_px);
double bottom_guide_y(double bottom_margin_px);

// A decoded letterhead at preview size: stretched to 360 x 509 with bicubic resampling and
// composited over white (a transparent letterhead shows as the print shows it).
raster::Image preview_image(const raster::Image& decoded);

// A letterhead prepared for the preview: the file at `path` as it was at `mtime`, decoded and
// scaled (preview_image), or no image when it cannot be shown (missing file, not a regular
// file, not a PNG/JPEG, too large). Made on any thread; never throws.
struct PreparedPreview {
  std::string path;
  std::filesystem::file_time_type mtime{};
  std::optional<raster::Image> image;
};
PreparedPreview prepare_preview(const std::string& path);

// The letterhead of the preview in one Tk photo image, decoded again only when the path or
// the file's modification time changed; the same photo is refilled, never a new one made.
// Decoding and scaling a big scan takes seconds, so it runs on a worker thread: until it is
// done the preview shows no letterhead, then `on_ready` (given at construction) runs on the
// GUI thread so the owner can redraw. GUI thread only, apart from that worker.
class PreviewBackground {
 public:
  explicit PreviewBackground(std::function<void()> on_ready = nullptr);
  ~PreviewBackground();
  PreviewBackground(const PreviewBackground&) = delete;
  PreviewBackground& operator=(const PreviewBackground&) = delete;

  // The photo's name to draw for the letterhead at `path`, or nullopt when there is none, it
  // cannot be shown, or it is still being prepared (a decode is then started once for this
  // path and modification time). Never throws for a bad file.
  std::optional<std::string> photo_for(const std::optional<std::string>& path);

  // Takes a letterhead prepared elsewhere (the upload's worker) as the one to show.
  void adopt(const PreparedPreview& prepared);

  // Number of decodes so far, and whether one is under way (tests).
  int decode_count() const { return decodes_; }
  bool decoding() const { return pending_; }

 private:
  struct Key {
    std::string path;
    std::filesystem::file_time_type mtime;
    bool operator==(const Key&) const = default;
  };
  void show(const Key& key, const std::optional<raster::Image>& image);

  std::function<void()> on_ready_;
  std::optional<Key> key_;
  bool pending_ = false;
  bool showable_ = false;
  std::unique_ptr<tk::Photo> photo_;
  int decodes_ = 0;
  tk::Alive alive_;
};

// The demo bill for the layout being edited: fixed placeholder data, always to the PDF
// printer, with the logo, signature, theme colour and contact placement read afresh.
printing::InvoiceArgs demo_invoice_args(const custom_layout::CustomLayoutConfig& layout);

}  // namespace app::ui::layout_preview
