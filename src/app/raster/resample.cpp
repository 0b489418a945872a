/*
 * Resizes images in two passes and flattens them to RGB. For a resize, make_taps turns cubic into
 * a weight table per axis. The horizontal pass uses one table to fill a buffer of doubles at the
 * new width but the old height, and the vertical pass combines rows of that buffer with the other.
 * Values stay unrounded until clamp_byte writes the result, so the passes don't add rounding
 * errors. Flattening shares none of this and works in integers.
 */
#include "app/raster/resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace app::raster {

namespace {

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), support 2.
double cubic(double x) {
  // The result is 1 at 0, 0 at 1 and 2, and negative between 1 and 2 (cubic(1.5) is -0.0625), so
  // weighted sums can leave 0 to 255.
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

// For each output index, the first contributing input index and the normalised weights.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<double> weights;  // `stride` per output index
  int stride = 0;
};

Taps make_taps(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  // Shrinking widens the kernel, enlarging keeps its own width: 4 pixels to 2 gives scale 2,
  // support 4 and stride 9.
  const double filter_scale = std::max(scale, 1.0);
  const double support = 2.0 * filter_scale;
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.stride, 0.0);
  for (int i = 0; i < out_size; ++i) {
    // Pixel centres lie at half units, hence the 0.5 here and on `j` below. At equal sizes the
    // weights become 1 for the pixel itself and 0 for its neighbours.
    const double centre = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(centre - support));
    int hi = static_cast<int>(std::ceil(centre + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, in_size);
    double* w = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
    double total = 0.0;
    int n = 0;
    for (int j = lo; j < hi && n < taps.stride; ++j, ++n) {
      w[n] = cubic((j + 0.5 - centre) / filter_scale);
      total += w[n];
    }
    // Dividing by the sum keeps flat areas flat, also at the borders, where taps outside the image
    // were cut off.
    if (total != 0.0) {
      for (int k = 0; k < n; ++k) w[k] /= total;
    }
    taps.first[i] = lo;
    taps.count[i] = n;
  }
  return taps;
}

std::uint8_t clamp_byte(double v) {
  // Written as a negation so that NaN also gives 0 and never reaches the cast.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v + 0.5);
}

}  // namespace

Image resize_bicubic(const Image& src, int width, int height) {
  if (src.empty() || width < 1 || height < 1) {
    throw std::invalid_argument("resize_bicubic: empty image or size");
  }
  const int ch = src.channels();
  const bool alpha = src.mode() == Mode::RGBA;
  const int sw = src.width();
  const int sh = src.height();

  // Source as doubles, premultiplied when there is alpha.
  // Horizontal pass: sh rows of `width` pixels.
  const Taps hx = make_taps(sw, width);
  std::vector<double> mid(static_cast<std::size_t>(sh) * width * ch, 0.0);
  std::vector<double> line(static_cast<std::size_t>(sw) * ch);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* in = src.row(y);
    for (int x = 0; x < sw; ++x) {
      const double a = alpha ? in[x * ch + 3] / 255.0 : 1.0;
      for (int c = 0; c < ch; ++c) {
        const double v = in[x * ch + c];
        line[static_cast<std::size_t>(x) * ch + c] = (alpha && c < 3) ? v * a : v;
      }
    }
    double* out = &mid[static_cast<std::size_t>(y) * width * ch];
    for (int x = 0; x < width; ++x) {
      const double* w = &hx.weights[static_cast<std::size_t>(x) * hx.stride];
      for (int c = 0; c < ch; ++c) {
        double sum = 0.0;
        for (int k = 0; k < hx.count[x]; ++k) {
          sum += w[k] * line[static_cast<std::size_t>(hx.first[x] + k) * ch + c];
        }
        out[static_cast<std::size_t>(x) * ch + c] = sum;
      }
    }
  }

  // Vertical pass.
  const Taps vy = make_taps(sh, height);
  Image result(width, height, src.mode());
  std::vector<double> acc(static_cast<std::size_t>(width) * ch);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const double* w = &vy.weights[static_cast<std::size_t>(y) * vy.stride];
    for (int k = 0; k < vy.count[y]; ++k) {
      const double* in = &mid[static_cast<std::size_t>(vy.first[y] + k) * width * ch];
      // Adds whole rows at a time, reading `mid` in memory order.
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w[k] * in[i];
    }
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < width; ++x) {
      const double* px = &acc[static_cast<std::size_t>(x) * ch];
      if (!alpha) {
        for (int c = 0; c < ch; ++c) out[x * ch + c] = clamp_byte(px[c]);
        continue;
      }
      const std::uint8_t a = clamp_byte(px[3]);
      out[x * ch + 3] = a;
      // Divides by the unrounded alpha, the same scale the colours carry. When the stored alpha
      // rounds to 0 the colour is set to 0, which also avoids dividing by zero.
      const double a_unit = std::clamp(px[3], 0.0, 255.0) / 255.0;
      for (int c = 0; c < 3; ++c) {
        out[x * ch + c] = a == 0 ? 0 : clamp_byte(px[c] / a_unit);
      }
    }
  }
  return result;
}

Image to_rgb_over(const Image& src, Rgb background) {
  Image out(src.width(), src.height(), Mode::RGB);
  const int ch = src.channels();
  const std::uint8_t bg[3] = {background.r, background.g, background.b};
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    std::uint8_t* o = out.row(y);
    for (int x = 0; x < src.width(); ++x) {
      const std::uint8_t* p = in + static_cast<std::size_t>(x) * ch;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = ch == 1 ? p[0] : p[c];
        if (ch == 4) {
          const unsigned a = p[3];
          // Adding 127 rounds to nearest: 255 at alpha 128 over 0 gives 32767 / 255 = 128. Alpha
          // 255 returns `v` exactly and alpha 0 the background.
          const unsigned mixed = v * a + bg[c] * (255u - a) + 127u;
          o[x * 3 + c] = static_cast<std::uint8_t>(mixed / 255u);
        } else {
          o[x * 3 + c] = static_cast<std::uint8_t>(v);
        }
      }
    }
  }
  return out;
}

}  // namespace app::raster
