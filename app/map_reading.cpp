// Each reading has a thread and a job of its own: a stopped reading runs on
// to its next progress report and then ends, while the next one has begun.
// The window's thread only reads the job's atomics, and takes its result
// once the job has said it is done.
#include "app/map_reading.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "maps/progress.h"
#include "run/map_location.h"

namespace {

std::atomic<bool> held{false};

// Test hooks: while held, or while QUORBIT_TEST_MAP_READING_GATE names a
// file that does not exist, a reading waits at its first report (until it
// is stopped), so that a test acts while the map is surely being read.
void wait_at_gate(const std::atomic<bool>& stopped) {
  const char* gate = std::getenv("QUORBIT_TEST_MAP_READING_GATE");
  std::error_code error;
  const auto shut = [&] { return held.load() || (gate && *gate && !std::filesystem::exists(gate, error)); };
  while (!stopped.load() && shut()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

void MapReading::hold(bool hold) { held.store(hold); }

struct MapReading::Job {
  std::string path, columns;
  std::atomic<bool> stopped{false};
  std::atomic<double> fraction{0};
  std::atomic<bool> done{false};  // read and status are written before done
  Read read;

  void run() {
    bool first = true;
    const auto progress = [this, &first](quorbit::maps::MapStep, double part) {
      if (first) wait_at_gate(stopped);
      first = false;
      fraction.store(part);
      return !stopped.load();
    };
    // Told first, as Prepare Files tells it, what is no map at all.
    const quorbit::run::MapKindTest kind = quorbit::run::test_map_kind(path);
    read.status = kind.status ? read.density.load(path, columns, progress) : kind.status;
    done.store(true);
  }
};

MapReading::~MapReading() {
  stop();
  for (auto& [job, thread] : threads_) {
    job->stopped.store(true);
    thread.join();
  }
}

void MapReading::start(const std::string& path, const std::string& columns) {
  stop();
  join_ended();
  current_ = std::make_shared<Job>();
  current_->path = path;
  current_->columns = columns;
  std::shared_ptr<Job> job = current_;
  threads_.emplace_back(job, std::thread([job] { job->run(); }));
}

void MapReading::stop() {
  if (current_) current_->stopped.store(true);
  current_.reset();
}

double MapReading::fraction() const { return current_ ? current_->fraction.load() : 0.0; }

std::optional<MapReading::Read> MapReading::take() {
  join_ended();
  if (!current_ || !current_->done.load()) return std::nullopt;
  std::optional<Read> read(std::move(current_->read));
  current_.reset();
  join_ended();
  return read;
}

void MapReading::join_ended() {
  const auto ended = [this](std::pair<std::shared_ptr<Job>, std::thread>& entry) {
    if (entry.first == current_ || !entry.first->done.load()) return false;
    entry.second.join();
    return true;
  };
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(), ended), threads_.end());
}
