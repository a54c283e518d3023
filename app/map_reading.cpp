// Each reading has a thread and a job of its own: a stopped reading runs on
// to its next progress report and then ends, while the next one has begun.
// The window's thread only reads the job's atomics, and takes its result
// once the job has said it is done.
#include "app/map_reading.h"

#include <algorithm>

#include "maps/progress.h"
#include "run/map_location.h"

struct MapReading::Job {
  std::string path, columns;
  std::atomic<bool> stopped{false};
  std::atomic<double> fraction{0};
  std::atomic<bool> done{false};  // read and status are written before done
  Read read;

  void run() {
    const auto progress = [this](quorbit::maps::MapStep, double part) {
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
