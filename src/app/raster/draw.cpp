/*
 * Paints shapes straight into the pixels of an image the caller owns, overwriting what was there,
 * and separately blends one image onto another. Level and upright lines and rectangle outlines go
 * through rectangle_filled, and whatever Draw paints ends in put, which checks the bounds.
 * paste_over bypasses Draw: it clips the overlap once and then works on raw rows.
 */
#include "app/raster/draw.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/raster/div255.h"

namespace app::raster {

// put writes three bytes per pixel, which would spill into neighbouring pixels of a one-byte grey
// image, so grey is refused here.
Draw::Draw(Image& image) : image_(image) {
  if (image.mode() == Mode::L) throw std::invalid_argument("Draw needs an RGB or RGBA image");
}

void Draw::put(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
  std::uint8_t* p = image_.pixel(x, y);
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
  if (image_.mode() == Mode::RGBA) p[3] = 255;
}

void Draw::line(int x0, int y0, int x1, int y1, Rgb colour) {
  if (y0 == y1) {
    rectangle_filled(x0, y0, x1, y1, colour);
    return;
  }
  if (x0 == x1) {
    rectangle_filled(x0, y0, x1, y1, colour);
    return;
  }
  // Bresenham, both ends included.
  const long long dx = std::llabs(static_cast<long long>(x1) - x0);
  // dy is kept negative so that err can hold both distances in one sum. From (0,0) to (3,1), dx =
  // 3, dy = -1 and err starts at 2; the pixels are (0,0), (1,0), (2,1), (3,1).
  const long long dy = -std::llabs(static_cast<long long>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  long long err = dx + dy;
  int x = x0;
  int y = y0;
  while (true) {
    put(x, y, colour);
    if (x == x1 && y == y1) break;
    // Taken once before either test, so that both may pass and give a diagonal step.
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Draw::rectangle_outline(int x0, int y0, int x1, int y1, Rgb colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  rectangle_filled(x0, y0, x1, y0, colour);
  rectangle_filled(x0, y1, x1, y1, colour);
  rectangle_filled(x0, y0, x0, y1, colour);
  rectangle_filled(x1, y0, x1, y1, colour);
}

void Draw::rectangle_filled(int x0, int y0, int x1, int y1, Rgb colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // Clipping before the loops keeps huge coordinates cheap; a rectangle wholly outside leaves an
  // empty range.
  const int left = std::max(x0, 0);
  const int right = std::min(x1, image_.width() - 1);
  const int top = std::max(y0, 0);
  const int bottom = std::min(y1, image_.height() - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) put(x, y, colour);
  }
}

void Draw::ellipse_filled(int x0, int y0, int x1, int y1, Rgb colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // Pixel centres inside the ellipse whose bounding box covers the pixels x0..x1, y0..y1.
  const double cx = (x0 + x1 + 1) / 2.0;
  const double cy = (y0 + y1 + 1) / 2.0;
  // The + 1 counts both end pixels, so a one-pixel box has radius 0.5 and the divisions below
  // never meet zero.
  const double rx = (x1 - x0 + 1) / 2.0;
  const double ry = (y1 - y0 + 1) / 2.0;
  const int top = std::max(y0, 0);
  const int bottom = std::min(y1, image_.height() - 1);
  const int left = std::max(x0, 0);
  const int right = std::min(x1, image_.width() - 1);
  for (int y = top; y <= bottom; ++y) {
    const double ny = (y + 0.5 - cy) / ry;
    for (int x = left; x <= right; ++x) {
      const double nx = (x + 0.5 - cx) / rx;
      if (nx * nx + ny * ny <= 1.0) put(x, y, colour);
    }
  }
}

void paste_over(Image& target, const Image& picture, int x, int y) {
  if (target.mode() == Mode::L) throw std::invalid_argument("paste_over needs an RGB target");
  const int tc = target.channels();
  const int pc = picture.channels();
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(target.width(), x + picture.width());
  const int bottom = std::min(target.height(), y + picture.height());
  for (int ty = top; ty < bottom; ++ty) {
    const std::uint8_t* src = picture.row(ty - y);
    std::uint8_t* dst = target.row(ty);
    for (int tx = left; tx < right; ++tx) {
      const std::uint8_t* s = src + static_cast<std::size_t>(tx - x) * pc;
      std::uint8_t* d = dst + static_cast<std::size_t>(tx) * tc;
      // Pictures without alpha count as fully opaque.
      const unsigned a = pc == 4 ? s[3] : 255u;
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = pc == 1 ? s[0] : s[c];
        // The weights add up to 255, so the sum stays within div255's exact range: 100 under 200
        // at a = 128 gives 38300, hence 150.
        d[c] = div255(d[c] * (255u - a) + v * a);
      }
      if (tc == 4) d[3] = div255(d[3] * (255u - a) + 255u * a);
    }
  }
}

}  // namespace app::raster
