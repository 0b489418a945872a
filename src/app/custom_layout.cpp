/*
 * Keeps the letterhead layout as one JSON object in a single settings row, and the letterhead
 * image as a file in a private subfolder of the data folder. Reading and writing both lay the
 * given members over the defaults, so callers get a full set of keys. An image is first staged as
 * a copy, then placed, and only then is its path recorded in the layout. The remaining functions
 * measure the brand line and turn its size into a position that stays on the page.
 */
#include "app/custom_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "app/config.h"
#include "app/db/database.h"
#include "app/platform/file_size_limit.h"
#include "app/printing/settings.h"
#include "app/text_shaping.h"
#include "app/utils/file_io.h"
#include "app/utils/json_depth.h"
#include "app/utils/pyjson.h"
#include "app/utils/rounding.h"
#include "app/utils/text.h"

namespace app::custom_layout {

namespace {

namespace fs = std::filesystem;

const char* const ALLOWED_EXTENSIONS[] = {".png", ".jpg", ".jpeg"};

// The defaults with every member of `overlay` set into them in order: known keys keep their
// place, other keys are appended.
CustomLayoutConfig overlaid(const CustomLayoutConfig& overlay) {
  CustomLayoutConfig result = default_layout();
  // Values are taken unchecked, null or a wrong type included.
  for (const auto& [key, value] : overlay.items()) result[key] = value;
  return result;
}

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
  // errno is read only here, so call this straight after the failed system call.
  throw fs::filesystem_error(what, path, platform::file_error_code(errno));
}

// The lower-cased extensions a letterhead may have.
std::optional<std::string> allowed_extension(const std::string& source_path) {
  // Only the file name counts: a folder called "a.png" does not make the file in it an image.
  const std::string extension =
      text::to_lower_ascii(text::file_suffix(fs::path(source_path).filename().string()));
  if (std::find(std::begin(ALLOWED_EXTENSIONS), std::end(ALLOWED_EXTENSIONS), extension) ==
      std::end(ALLOWED_EXTENSIONS)) {
    return std::nullopt;
  }
  return extension;
}

}  // namespace

CustomLayoutConfig default_layout() {
  CustomLayoutConfig layout = CustomLayoutConfig::object();
  layout["enabled"] = false;
  layout["background_image_path"] = nullptr;
  layout["show_logo"] = true;
  layout["show_company_name"] = true;
  layout["show_contact"] = true;
  layout["show_bank_details"] = true;
  layout["show_header_rule"] = true;
  layout["show_footer_rule"] = true;
  layout["top_margin_px"] = DEFAULT_TOP_MARGIN_PX;
  layout["bottom_margin_px"] = DEFAULT_BOTTOM_MARGIN_PX;
  layout["generated_by_x"] = nullptr;
  layout["generated_by_y"] = nullptr;
  return layout;
}

CustomLayoutConfig get_custom_layout() {
  const std::optional<std::string> stored = database::get_config(CONFIG_KEY);
  // A missing row, a NULL value and empty text all give the defaults.
  if (!stored || stored->empty()) return default_layout();
  // Nested beyond json_depth::MAX_DEPTH reads as broken: the overlay below copies every
  // member, and a copy recurses once per level.
  const CustomLayoutConfig parsed = json_depth::parse_or_discard(*stored);
  if (parsed.is_discarded() || !parsed.is_object()) return default_layout();
  return overlaid(parsed);
}

void set_custom_layout(const CustomLayoutConfig& config) {
  if (!config.is_object()) throw std::invalid_argument("a custom layout must be a JSON object");
  // Keys missing from `config` go back to their defaults, not to what is stored: saving
  // {"enabled": true} alone resets both margins. To change one key, start from
  // get_custom_layout().
  database::set_config(CONFIG_KEY, pyjson::dumps(overlaid(config)));
}

// Nothing replaces the stored image until the caller calls place() on the result. A null result
// means the extension is not allowed.
std::shared_ptr<file_io::StagedFile> stage_background_image(const std::string& source_path,
                                                            const std::atomic<bool>* cancelled) {
  const std::optional<std::string> extension = allowed_extension(source_path);
  if (!extension) return nullptr;
  const fs::path source(source_path);
  // Only the lower-cased extension of the source name is kept: "Logo.JPEG" is staged for
  // background.jpeg.
  const fs::path dest = _custom_layout_dir() / ("background" + *extension);
  // System calls end a path at its first NUL, so without this check another file could be opened.
  file_io::require_no_nul("cannot open the image", source);
  std::shared_ptr<file_io::StagedFile> staged;
  try {
    staged = file_io::stage_copy(source, dest, 0600, cancelled);
  } catch (const std::system_error& e) {
    throw fs::filesystem_error("cannot copy the image", source, dest, e.code());
  }
  if (!staged) throw SameFileError("The chosen image is already the stored letterhead: " + dest.string());
  return staged;
}

int remove_leftover_copies(fs::file_time_type older_than) {
  // The 10 skips "background", and the rest must be exactly a lower-case allowed extension:
  // "background.png" matches, "background-2.png" and "background.PNG" do not.
  const auto ours = [](std::string_view target) {
    return target.starts_with("background") && allowed_extension(std::string(target)) == target.substr(10);
  };
  // The path is built here because _custom_layout_dir() would create the folder just to sweep it.
  return file_io::remove_stale_temps(config::get_app_data_dir() / "custom_layout", ours, older_than);
}

std::optional<std::string> set_background_image(const std::string& source_path) {
  const std::shared_ptr<file_io::StagedFile> staged = stage_background_image(source_path);
  if (!staged) return std::nullopt;
  try {
    staged->place();
  } catch (const std::system_error& e) {
    throw fs::filesystem_error("cannot copy the image", fs::path(source_path), staged->target(), e.code());
  }
  // Read after the copy, so layout changes saved while it ran are kept. Had placing failed, the
  // stored layout would be untouched.
  CustomLayoutConfig layout = get_custom_layout();
  layout["background_image_path"] = staged->target().string();
  set_custom_layout(layout);
  return staged->target().string();
}

void remove_background_image() {
  CustomLayoutConfig layout = get_custom_layout();
  const CustomLayoutConfig& stored = layout["background_image_path"];
  if (stored.is_string() && !stored.get_ref<const std::string&>().empty()) {
    const fs::path path(stored.get<std::string>());
    file_io::require_no_nul("cannot delete the letterhead", path);
    // unlink, not remove: a folder named here must stay and be reported.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw_errno("cannot delete the letterhead", path);
    }
  }
  // Also reached when the file was already gone. Any other unlink error throws before this, so the
  // path stays stored for another try.
  layout["background_image_path"] = nullptr;
  set_custom_layout(layout);
}

std::filesystem::path _custom_layout_dir() {
  const fs::path dir = config::get_app_data_dir() / "custom_layout";
  file_io::create_private_folders(dir);
  return dir;
}

GeneratedByGeometry _generated_by_geometry() {
  auto [text, size] = printing::get_generated_by_text_and_size();
  const int width = text_shaping::measure_text(text, size, /*bold=*/false);
  const int height = static_cast<int>(rounding::round_half_even(size * 1.4));
  return GeneratedByGeometry{std::move(text), size, width, height};
}

std::pair<int, int> generated_by_text_size() {
  const GeneratedByGeometry g = _generated_by_geometry();
  return {g.width, g.height};
}

std::pair<int, int> default_generated_by_position() {
  return default_position_for(_generated_by_geometry().width);
}

std::pair<int, int> clamp_generated_by_position(double x, double y) {
  // Refused before the settings are read and the text is measured.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw std::invalid_argument("the brand line position must be a finite number");
  }
  const GeneratedByGeometry g = _generated_by_geometry();
  return clamp_position_for(x, y, g.width, g.height);
}

// Centres the line, rounding down: 301 px on a page 800 px wide would start at 249.
std::pair<int, int> default_position_for(int width) {
  // A line wider than the page starts at 0.
  return {std::max(0, PAGE_WIDTH_PX - width) / 2, PAGE_HEIGHT_PX - 90};
}

std::pair<int, int> clamp_position_for(double x, double y, int width, int height) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw std::invalid_argument("the brand line position must be a finite number");
  }
  const auto clamp_one = [](double v, int upper) {
    const double rounded = std::min(rounding::round_half_even(v), static_cast<double>(upper));
    return static_cast<int>(std::max(rounded, 0.0));
  };
  return {clamp_one(x, PAGE_WIDTH_PX - width), clamp_one(y, PAGE_HEIGHT_PX - height)};
}

}  // namespace app::custom_layout
