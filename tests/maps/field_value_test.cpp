// What a written number field reads back as, worked out without parsing,
// against from_chars over every kind of float.
#include <gtest/gtest.h>

#include <charconv>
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

void expect_reads_back(float v) {
  char field[kFieldWidth];
  format_field(v, field);
  const float fast = field_value(field), slow = parsed(field);
  ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << std::string(field, kFieldWidth);
}

TEST(FieldValue, IsWhatFromCharsGives) {
  const float limits = std::numeric_limits<float>::max();
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e10f, 1e-10f, 9.99999e10f, 1.00001e-11f, 1e-11f, 1e11f,
                  123456.5f, 0.1f, limits, -limits, std::numeric_limits<float>::min(),
                  std::numeric_limits<float>::denorm_min(), 3e-44f})
    expect_reads_back(v);
  // Three million bit patterns, fixed seed: every exponent, both signs.
  std::mt19937 random(20261217);
  for (int i = 0; i < 3000000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) expect_reads_back(v);
  }
}

}  // namespace
}  // namespace quorbit::maps
