#pragma once
// Rounding as the whole program does it: to the nearest value, an exact half to the even
// neighbour, on the exact value the double holds.

namespace app::rounding {

// Nearest integer, ties to even (std::nearbyint under the default rounding mode).
double round_half_even(double value);

// Nearest multiple of 0.01, correctly rounded from the exact binary value: 2.675 -> 2.67,
// 0.125 -> 0.12, 0.375 -> 0.38. Non-finite values pass through.
double round2(double value);

}  // namespace app::rounding
