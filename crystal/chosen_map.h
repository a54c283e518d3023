// The map chosen for one preparation, handed from step to step so that it
// is read once: map coefficients are read whole at their first need (the
// description line) and kept until their density has been computed. Maps
// are read by each step as before, as the description needs only their
// header. Nothing is kept between preparations.
#pragma once

#include <memory>
#include <string>

namespace quorbit::crystal {

namespace detail {
struct ReadCoefficients;
}

class ChosenMap {
 public:
  explicit ChosenMap(std::string path);
  ~ChosenMap();
  ChosenMap(ChosenMap&&) noexcept;
  ChosenMap& operator=(ChosenMap&&) noexcept;

  const std::string& path() const { return path_; }

  // For this folder: the map coefficients as read whole, or why they could
  // not be; read at the first call and kept until `release`.
  const detail::ReadCoefficients& coefficients();
  // True once map coefficients have been read from the file: it need not
  // be opened again to tell what it holds.
  bool holds_coefficients() const;

  // Lets go of what was read, once nothing more is to be made from it; a
  // later need reads the file again.
  void release();

 private:
  std::string path_;
  std::unique_ptr<detail::ReadCoefficients> coefficients_;
};

}  // namespace quorbit::crystal
