// The wording this folder's sentences share.
#include "crystal/wording.h"

#include <cstdio>

namespace quorbit::crystal::detail {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string reason(const std::exception& e, const std::string& path) {
  std::string text = e.what();
  const std::string tail = ": " + path;
  if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    text.resize(text.size() - tail.size());
  return text;
}

}  // namespace quorbit::crystal::detail
