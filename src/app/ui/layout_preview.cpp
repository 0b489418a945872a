/*
 * Converts stored layout values into preview coordinates and supplies the letterhead picture and
 * the demo bill. PreviewBackground identifies a letterhead by path and modification time:
 * photo_for() starts a decode on a worker when that key changes, and the result is posted back to
 * show(), which fills the photo. Its state is changed only in photo_for(), adopt() and show(),
 * while the worker works from copies.
 */
#include "app/ui/layout_preview.h"

#include <algorithm>
#include <system_error>

#include "app/printing/settings.h"
#include "app/raster/decode.h"
#include "app/raster/resample.h"
#include "app/ui/app_services.h"
#include "app/ui/busy_worker.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/photo.h"
#include "app/utils/rounding.h"

namespace app::ui::layout_preview {

namespace {

const raster::Rgb WHITE{255, 255, 255};

bool is_plain_number(const custom_layout::CustomLayoutConfig& value) {
  return value.is_number() && !value.is_boolean();
}

}  // namespace

// Whole and fractional numbers both come back as double; a margin stored as the string "80" gives
// the fallback.
double stored_margin(const custom_layout::CustomLayoutConfig& layout, const char* key, int fallback) {
  const auto it = layout.find(key);
  if (it == layout.end() || !is_plain_number(*it)) return fallback;
  return it->get<double>();
}

int margin_px(double value) {
  const double rounded = rounding::round_half_even(value);
  // Clamped while still a double, so a huge value such as 1e12 becomes 500 before the cast instead
  // of overflowing int. By the rounding, 12.5 gives 12 and 13.5 gives 14.
  return static_cast<int>(std::clamp(rounded, double{MARGIN_MIN}, double{MARGIN_MAX}));
}

std::optional<std::pair<double, double>> stored_position(const custom_layout::CustomLayoutConfig& layout) {
  const auto x = layout.find("generated_by_x");
  const auto y = layout.find("generated_by_y");
  if (x == layout.end() || y == layout.end() || !is_plain_number(*x) || !is_plain_number(*y)) {
    return std::nullopt;
  }
  return std::make_pair(x->get<double>(), y->get<double>());
}

double top_guide_y(double top_margin_px) { return top_margin_px * SCALE; }

// Canvas y grows downwards, so the bottom margin is taken off the height: 100 page pixels are
// about 29 here, which puts the guide near 480.
double bottom_guide_y(double bottom_margin_px) { return PREVIEW_HEIGHT - bottom_margin_px * SCALE; }

raster::Image preview_image(const raster::Image& decoded) {
  // Scaled first, so compositing handles only the preview's pixels and not those of a full scan.
  return raster::to_rgb_over(raster::resize_bicubic(decoded, PREVIEW_WIDTH, PREVIEW_HEIGHT), WHITE);
}

PreparedPreview prepare_preview(const std::string& path) {
  PreparedPreview prepared;
  prepared.path = path;
  std::error_code ec;
  // Read before decoding: if the file is replaced meanwhile, the picture is filed under the older
  // time and the next photo_for() decodes again.
  prepared.mtime = std::filesystem::last_write_time(path, ec);
  if (ec) return prepared;
  try {
    // A named pipe or device in place of the letterhead is never read.
    if (!std::filesystem::is_regular_file(path, ec)) return prepared;
    if (const auto decoded = raster::decode_rgba_file(path); decoded && !decoded->empty()) {
      prepared.image = preview_image(*decoded);
    }
  } catch (...) {
    // Out of memory, or anything else: the preview goes without the letterhead.
    prepared.image.reset();
  }
  return prepared;
}

PreviewBackground::PreviewBackground(std::function<void()> on_ready) : on_ready_(std::move(on_ready)) {}
// Defined here because the header only forward-declares tk::Photo, and unique_ptr needs the
// complete type to delete it.
PreviewBackground::~PreviewBackground() = default;

std::optional<std::string> PreviewBackground::photo_for(const std::optional<std::string>& path) {
  if (!path || path->empty()) return std::nullopt;
  std::error_code ec;
  const auto mtime = std::filesystem::last_write_time(*path, ec);
  // The key and photo are left alone, so a file that comes back with the same time is shown
  // without a new decode.
  if (ec) return std::nullopt;
  const Key key{*path, mtime};
  if (key_ != key) {
    // Recorded before the work starts, so redraws during a decode find the key unchanged and start
    // no second one. A file that cannot be shown is likewise not tried again until its time or
    // path changes.
    key_ = key;
    showable_ = false;
    pending_ = true;
    ++decodes_;
    const std::weak_ptr<char> alive = alive_.watch();
    try {
      start_detached_worker([this, alive, key] {
        lower_worker_priority();
        // The worker uses its own copy of the key and touches no members; they change only in the
        // posted closure.
        std::optional<raster::Image> image = prepare_preview(key.path).image;
        tk::post_guarded(alive, [this, key, image = std::move(image)] {
          show(key, image);
          if (on_ready_) on_ready_();
        });
      });
    } catch (const std::exception&) {
      // on_ready_ is not called on this path, because the caller gets the finished photo's name
      // from this very call.
      show(key, prepare_preview(*path).image);  // no thread to be had: here, then
    }
  }
  if (pending_ || !showable_) return std::nullopt;
  // showable_ is set only together with an image, and show() then makes sure photo_ exists.
  return photo_->name();
}

void PreviewBackground::adopt(const PreparedPreview& prepared) {
  // Replacing the key also makes show() drop a decode still running for another file, and the next
  // photo_for() with this path and time needs no decode.
  key_ = Key{prepared.path, prepared.mtime};
  ++decodes_;
  show(*key_, prepared.image);
}

void PreviewBackground::show(const Key& key, const std::optional<raster::Image>& image) {
  // A decode overtaken by another file (or a newer version of it) is dropped.
  if (key_ != key) return;
  pending_ = false;
  // Without an image the old photo keeps its pixels but is no longer offered.
  showable_ = image.has_value();
  if (showable_) {
    if (!photo_) photo_ = std::make_unique<tk::Photo>();
    photo_->set(*image);
  }
}

// The figures agree with each other and should stay so: the items 5000, 2000 and 500 make 7500, of
// which 5000 is paid and 2500 due. The layout is the caller's, not the stored one.
printing::InvoiceArgs demo_invoice_args(const custom_layout::CustomLayoutConfig& layout) {
  return printing::InvoiceArgs{
      .shop_name = std::string("Your Company Name Ltd."),
      .invoice_no = std::string("DEMO-0001"),
      .date = std::string("2026-01-01"),
      .customer_name = std::string("Demo Customer"),
      .customer_company = std::optional<std::string>("Demo Customer Company"),
      .customer_address = std::optional<std::string>("House 12, Road 5, Dhaka 1207"),
      .customer_mobile = std::optional<std::string>("01700000000"),
      .awb = std::optional<std::string>("DEMO-AWB-0001"),
      .awb_date = "2026-01-01",
      .items = std::vector<printing::LineItem>{{"Freight Charge", 5000},
                                               {"Customs Clearance", 2000},
                                               {"Warehouse Charge", 500}},
      .total_package = std::optional<std::string>("10"),
      .gross_weight = std::optional<std::string>("150.00"),
      .shipment_mode = std::optional<std::string>("AIR"),
      .amount = 7500.0,
      .paid_amount = 5000.0,
      .due_amount = 2500.0,
      .note = std::optional<std::string>("This is a demo invoice generated to preview your custom layout."),
      .payments = std::nullopt,  // the demo bill has no payment history
      .printer_name = "Microsoft Print to PDF",
      .company_address = "House 1, Road 1, Dhaka 1000",
      .company_phone = "01700000000",
      .company_email = "info@example.com",
      .company_website = "www.example.com",
      .bank_details = "Demo Bank\nA/C: 0000000000\nBranch: Demo Branch",
      .logo_path = printing::get_configured_logo_path(),
      .signature_path = printing::get_configured_signature_path(),
      .signatory_name = "Demo Signatory",
      .signatory_designation = "Manager",
      .theme_color = printing::get_configured_theme_color(),
      .contact_placement = printing::get_configured_contact_placement(),
      .custom_layout = layout,
  };
}

}  // namespace app::ui::layout_preview
