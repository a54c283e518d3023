// The chosen map's single reading of map coefficients.
#include "crystal/chosen_map.h"

#include <utility>

#include "crystal/mtz_input.h"

namespace quorbit::crystal {

// Holds one map's path and reads its coefficients at the first request, keeping the result, failed
// or not, until release or destruction.
ChosenMap::ChosenMap(std::string path) : path_(std::move(path)) {}
// Defaulted here, where ReadCoefficients is a complete type, as unique_ptr needs to delete it.
ChosenMap::~ChosenMap() = default;
ChosenMap::ChosenMap(ChosenMap&&) noexcept = default;
ChosenMap& ChosenMap::operator=(ChosenMap&&) noexcept = default;

const detail::ReadCoefficients& ChosenMap::coefficients() {
  if (!coefficients_) {
    coefficients_ = std::make_unique<detail::ReadCoefficients>();
    coefficients_->status = detail::read_mtz(path_, coefficients_->mtz);
  }
  return *coefficients_;
}

bool ChosenMap::holds_coefficients() const { return coefficients_ && coefficients_->status; }

void ChosenMap::release() { coefficients_.reset(); }

}  // namespace quorbit::crystal
