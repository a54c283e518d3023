// The number field's quick formatter and the read-back value, also as the
// formatter that reads back gives it, each against
// the standard library over every kind of float (a run over all 2^32 bit
// patterns is in the benchmark).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "maps/xplor_format.h"

namespace quorbit::maps {
namespace {

float parsed(const char* field) {
  float value = 0;
  const char* start = field[0] == ' ' ? field + 1 : field;
  std::from_chars(start, field + kFieldWidth, value, std::chars_format::scientific);
  return value;
}

void expect_exact(float v) {
  char quick[kFieldWidth], exact[kFieldWidth];
  format_field(v, quick);
  format_field_exactly(v, exact);
  ASSERT_EQ(std::string(quick, kFieldWidth), std::string(exact, kFieldWidth)) << v;
  const float fast = field_value(quick), slow = parsed(quick);
  ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << std::string(quick, kFieldWidth);
  // Formatting that reads back as it goes: the same field and value.
  char reading[kFieldWidth];
  const float read = format_field_reading_back(v, reading);
  ASSERT_EQ(std::string(reading, kFieldWidth), std::string(quick, kFieldWidth)) << v;
  ASSERT_EQ(std::memcmp(&read, &slow, sizeof read), 0) << std::string(quick, kFieldWidth);
}

TEST(NumberFieldQuickly, IsWhatToCharsAndFromCharsGive) {
  const float limits = std::numeric_limits<float>::max();
  // Powers of ten, ties in six digits, the ends of the float range.
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e10f, 1e-10f, 9.99999e10f, 1.00001e-11f, 1e-11f, 1e11f,
                  123456.5f, 1234565.0f, 1234575.0f, 999999.5f, 9999995.0f, 0.1f, 99999.95f, 9.999995f,
                  limits, -limits, std::numeric_limits<float>::min(),
                  std::numeric_limits<float>::denorm_min(), 3e-44f, 1e38f, 1e-45f})
    expect_exact(v);
  for (int e = -45; e <= 38; ++e) expect_exact(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  // Four million bit patterns, fixed seed: every exponent, both signs.
  std::mt19937 random(20261217);
  for (int i = 0; i < 4000000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) expect_exact(v);
  }
}

}  // namespace
}  // namespace quorbit::maps
