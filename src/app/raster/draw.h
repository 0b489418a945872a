#pragma once
// A drawing context on a raster image: 1 px lines, rectangles with inclusive corners, filled
// ellipses, and pasting a picture through its own alpha. Every primitive is clipped at the
// image's edges; coordinates outside the image (negative ones included) are normal.

#include "app/raster/image.h"

namespace app::raster {

class Draw {
 public:
  // Binds to `image` (RGB or RGBA), which must outlive the context.
  explicit Draw(Image& image);

  // A 1 px line from (x0, y0) to (x1, y1), both end points painted.
  void line(int x0, int y0, int x1, int y1, Rgb colour);
  // The 1 px outline of the rectangle with inclusive corners (x0, y0) and (x1, y1); the
  // inside is not painted. Corners may come in any order.
  void rectangle_outline(int x0, int y0, int x1, int y1, Rgb colour);
  // The rectangle with inclusive corners, filled, no outline.
  void rectangle_filled(int x0, int y0, int x1, int y1, Rgb colour);
  // A filled ellipse inscribed in the box with inclusive corners (x0, y0) and (x1, y1).
  void ellipse_filled(int x0, int y0, int x1, int y1, Rgb colour);

  Image& image() { return image_; }

 private:
  void put(int x, int y, Rgb colour);
  Image& image_;
};

// Composites `picture` onto `target` (RGB or RGBA) with its top-left at (x, y), through the
// picture's own alpha channel when it is RGBA (an RGB or grey picture is pasted opaque):
// each channel becomes target * (255 - a) / 255 + picture * a / 255, rounded to nearest.
// Parts outside `target` are clipped.
void paste_over(Image& target, const Image& picture, int x, int y);

}  // namespace app::raster
