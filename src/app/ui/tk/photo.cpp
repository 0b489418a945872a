/*
 * Fills a named Tk photo image with pixels from a raster image. Each picture is first flattened to
 * opaque RGBA in a temporary buffer, then Tk resizes the photo and copies the buffer in. The
 * object keeps just the image name and looks the handle up on every fill, because clear()
 * recreates the image behind that name.
 */
#include "app/ui/tk/photo.h"

#include <tk.h>

#include <vector>

#include "app/ui/tk/interp.h"

namespace app::ui::tk {

namespace {

// Opaque RGBA bytes of `image`; transparent pixels are blended over white.
std::vector<unsigned char> opaque_rgba(const app::raster::Image& image) {
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<unsigned char> out(static_cast<std::size_t>(image.width()) * image.height() * 4);
  std::size_t k = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      unsigned r = 0;
      unsigned g = 0;
      unsigned b = 0;
      switch (image.mode()) {
        case app::raster::Mode::L:
          r = g = b = p[0];
          break;
        case app::raster::Mode::RGB:
          r = p[0];
          g = p[1];
          b = p[2];
          break;
        case app::raster::Mode::RGBA: {
          const unsigned a = p[3];
          // Adding 127 before the division rounds to nearest. Black at alpha 128 gives (0 +
          // 255*127 + 127) / 255 = 127; alpha 0 gives 255 and alpha 255 returns the colour
          // unchanged.
          const auto over_white = [a](unsigned c) { return (c * a + 255u * (255u - a) + 127u) / 255u; };
          r = over_white(p[0]);
          g = over_white(p[1]);
          b = over_white(p[2]);
          break;
        }
      }
      out[k++] = static_cast<unsigned char>(r);
      out[k++] = static_cast<unsigned char>(g);
      out[k++] = static_cast<unsigned char>(b);
      out[k++] = 255;
    }
  }
  return out;
}

Tk_PhotoHandle handle_of(const std::string& name) {
  Tk_PhotoHandle handle = Tk_FindPhoto(interp(), to_tcl_utf(name).c_str());
  // Reached when the image was deleted by name while this object still lived.
  if (handle == nullptr) throw TclError("photo image " + name + " is gone");
  return handle;
}

}  // namespace

Photo::Photo() : name_(call("image", "create", "photo").str()) {}

Photo::~Photo() {
  // An exception leaving a destructor would end the process, so a failed delete is just reported.
  try {
    if (interp_alive()) call("image", "delete", name_);
  } catch (const std::exception& e) {
    report_error("photo", e.what());
  }
}

void Photo::set(const app::raster::Image& image) {
  // An empty image has no pixels to hand over, so it takes the recreate path.
  if (image.empty()) {
    clear();
    return;
  }
  Tcl_Interp* in = interp();
  const Tk_PhotoHandle handle = handle_of(name_);
  std::vector<unsigned char> pixels = opaque_rgba(image);
  Tk_PhotoImageBlock block{};
  block.pixelPtr = pixels.data();
  block.width = image.width();
  block.height = image.height();
  // Rows are packed without padding, so the pitch is exactly four bytes per pixel.
  block.pitch = image.width() * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  Tk_PhotoBlank(handle);
  // The size is set explicitly because putting a block can enlarge a photo but does not shrink it.
  // COMPOSITE_SET overwrites the old pixels instead of blending with them.
  if (Tk_PhotoSetSize(in, handle, image.width(), image.height()) != TCL_OK ||
      Tk_PhotoPutBlock(in, handle, &block, 0, 0, image.width(), image.height(), TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    // The message is copied before the reset, which would otherwise wipe it.
    const std::string message = Obj::adopt(Tcl_GetObjResult(in)).str();
    Tcl_ResetResult(in);
    throw TclError("photo " + name_ + ": " + message);
  }
}

void Photo::clear() {
  // A photo never shrinks below its data by itself; a fresh image under the same name does,
  // and every widget showing the name follows.
  call("image", "create", "photo", name_);
}

}  // namespace app::ui::tk
