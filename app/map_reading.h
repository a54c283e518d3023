// Reading a map for the map window on a thread of its own, so that the
// windows stay live while a big map is read or its coefficients are
// transformed. The window asks and, from its timer, takes how far the
// reading is and, once, what it read; nothing here calls back into it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crystal/map_sections.h"
#include "platform/status.h"

class MapReading {
 public:
  MapReading() = default;
  // Stops every reading and waits for them to end.
  ~MapReading();
  MapReading(const MapReading&) = delete;
  MapReading& operator=(const MapReading&) = delete;

  // Reads `path` with `columns` (as MapDensity::load takes them). A reading
  // under way is stopped and what it reads is never taken.
  void start(const std::string& path, const std::string& columns);
  // Stops the reading under way, if any; it ends at its next report.
  void stop();
  // True from a start until its reading has been taken or stopped.
  bool reading() const { return current_ != nullptr; }
  // How far the reading under way is, from 0 to 1.
  double fraction() const;

  struct Read {
    quorbit::Status status = quorbit::Status::success();
    quorbit::crystal::MapDensity density;
  };
  // The finished reading, once; unset while it goes on.
  std::optional<Read> take();

  // For tests: while held, every reading waits at its first report until it
  // is let go or stopped, so that a test acts while a map is surely being
  // read. QUORBIT_TEST_MAP_READING_GATE does the same from outside.
  static void hold(bool held);

 private:
  struct Job;
  // Joins the threads of readings that were stopped and have ended.
  void join_ended();

  std::shared_ptr<Job> current_;
  std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads_;
};
