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

// A field's parts: its six digits (100000 to 999999, or 0 for a zero), its
// decimal exponent and its sign.
struct FieldParts {
  std::uint32_t digits = 0;
  int exponent = 0;
  bool negative = false;
};

// The parts of finite `value` as to_chars with precision 5 rounds it; false,
// leaving `parts` unspecified, where only the exact formatter can tell.
inline bool field_parts(float value, FieldParts& parts) {
  using namespace number_field;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 23 & 0xff);
  int exponent = 0;
  std::uint32_t digits = 0;
  if ((bits & 0x7fffffff) != 0) {
    if (biased == 0) return false;  // subnormal: left to the exact way
    const double magnitude = std::fabs(static_cast<double>(value));
    // floor(log10(2^(biased - 127))): the exponent or one below it.
    exponent = ((biased - 127) * 78913) >> 18;
    double x = scaled(magnitude, exponent);
    if (x >= 1000000.0 && exponent < 38) x = scaled(magnitude, ++exponent);
    const auto whole = static_cast<std::uint32_t>(x);  // x is positive: truncation is floor
    const double fraction = x - whole;
    if (std::fabs(fraction - 0.5) < kTieMargin) return false;
    digits = whole + (fraction > 0.5);
    if (digits == 1000000) digits = 100000, ++exponent;
    if (digits < 100000 || digits > 999999) return false;  // cannot happen; the exact way decides
  }
  parts.digits = digits;
  parts.exponent = exponent;
  parts.negative = (bits >> 31) != 0;
  return true;
}

// Writes the 12 characters of the field with `parts` at `out`: a blank for a
// plus sign, an upper-case E and two exponent digits. The characters are put
// together in two registers and stored with two writes: stored one by one,
// the compiler would have to fear that each changes the caller's pointers,
// and gathered in memory and copied, each copy would wait for the bytes to
// reach memory first.
inline void write_field_parts(const FieldParts& parts, char* out) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the field's characters are put in register order");
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto pair = [](std::uint32_t n) {  // the two digits of n < 100, the first in the low byte
    std::uint16_t digits;
    std::memcpy(&digits, kPairs + 2 * n, sizeof digits);
    return std::uint64_t{digits};
  };
  const std::uint32_t high = parts.digits / 10000, low = parts.digits % 10000;
  const std::uint64_t first = pair(high);  // the first two digits, around the point
  const std::uint64_t sign = parts.negative ? '-' : ' ';
  const std::uint64_t mantissa = sign | (first & 0xff) << 8 |
                                 std::uint64_t{'.'} << 16 | (first >> 8) << 24 | pair(low / 100) << 32 |
                                 pair(low % 100) << 48;
  const int e = parts.exponent < 0 ? -parts.exponent : parts.exponent;
  const std::uint64_t exponent_sign = parts.exponent < 0 ? '-' : '+';
  const auto exponent =
      static_cast<std::uint32_t>('E' | exponent_sign << 8 | pair(static_cast<std::uint32_t>(e)) << 16);
  std::memcpy(out, &mantissa, sizeof mantissa);
  std::memcpy(out + sizeof mantissa, &exponent, sizeof exponent);
}

// Writes the 12-character field of finite `value` at `out`, as to_chars with
// precision 5 would, with an upper-case E and a blank for a plus sign.
// Returns false, writing nothing, where only the exact formatter can tell.
inline bool format_field_quickly(float value, char* out) {
  FieldParts parts;
  if (!field_parts(value, parts)) return false;
  write_field_parts(parts, out);
  return true;
}

}  // namespace quorbit::maps
