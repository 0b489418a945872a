#include "app/utils/rounding.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app::rounding {

double round_half_even(double value) {
  // The default floating-point environment rounds to nearest-even; nothing in the program
  // changes it, but say so explicitly rather than rely on it silently.
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return r;
}

double round2(double value) {
  if (!std::isfinite(value)) return value;
  // glibc's printf converts the exact binary value and rounds it correctly; strtod then
  // returns the double nearest to that decimal, as Python's round(x, 2) does.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return std::strtod(buf, nullptr);
}

}  // namespace app::rounding
