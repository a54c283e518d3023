// The X-PLOR number field written without the general formatter: a value
// scaled to six digits in double precision, whose error is far below the
// margin by which it must clear a rounding tie; the rare value that comes
// nearer a tie than that goes through std::to_chars, so every field is
// exactly what "%.5E" (and to_chars) writes.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorbit::maps {

namespace number_field {

// 10^k for k = -33 ... 50, each the double nearest it.
inline constexpr int kLowestPower = -33;
inline constexpr double kPowersOfTen[] = {
    1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20,
    1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,
    1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,
    1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,
    1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50};

// The scaled value is below 10^6 and off by less than 10^-9 (two roundings
// of 2^-53 each); a fraction this close to one half may be a tie.
inline constexpr double kTieMargin = 1e-7;

inline double scaled(double magnitude, int exponent) {
  return magnitude * kPowersOfTen[5 - exponent - kLowestPower];
}

}  // namespace number_field

// Writes the 12-character field of finite `value` at `out`, as to_chars with
// precision 5 would, with an upper-case E and a blank for a plus sign.
// Returns false, writing nothing, where only the exact formatter can tell.
inline bool format_field_quickly(float value, char* out) {
  using namespace number_field;
  const double magnitude = std::fabs(static_cast<double>(value));
  int exponent = 0;
  std::uint32_t digits = 0;
  if (magnitude != 0.0) {
    int binary;
    std::frexp(magnitude, &binary);  // magnitude in [2^(binary-1), 2^binary)
    exponent = static_cast<int>(std::floor((binary - 1) * 0.30102999566398120));
    double x = scaled(magnitude, exponent);
    // The estimate is the exponent or one below it; floats span 10^-45 to 10^38.
    if (x < 100000.0 && exponent > -45) x = scaled(magnitude, --exponent);
    if (x >= 1000000.0 && exponent < 38) x = scaled(magnitude, ++exponent);
    const double whole = std::floor(x);
    const double fraction = x - whole;
    if (std::fabs(fraction - 0.5) < kTieMargin) return false;
    digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5);
    if (digits == 1000000) digits = 100000, ++exponent;
    if (digits < 100000 || digits > 999999) return false;  // cannot happen; the exact way decides
  }
  char* p = out;
  *p++ = std::signbit(value) ? '-' : ' ';
  *p++ = static_cast<char>('0' + digits / 100000);
  *p++ = '.';
  for (std::uint32_t unit = 10000; unit > 0; unit /= 10) *p++ = static_cast<char>('0' + digits / unit % 10);
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  *p++ = static_cast<char>('0' + e / 10);
  *p = static_cast<char>('0' + e % 10);
  return true;
}

}  // namespace quorbit::maps
