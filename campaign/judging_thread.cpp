// The judging thread takes one piece of work at a time, a model asked for
// first, else the next run of the table, so that a picture never waits for
// more than one run's models.
#include "campaign/judging_thread.h"

#include <algorithm>

namespace quorbit::campaign {

JudgingThread::JudgingThread() : thread_([this] { work(); }) {}

JudgingThread::~JudgingThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  asked_.notify_all();
  thread_.join();
}

void JudgingThread::ask_table(std::vector<RunRecord> runs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    table_runs_ = std::move(runs);
    table_next_ = 0;
    table_judged_.clear();
    ++table_generation_;
    table_asked_ = true;
  }
  asked_.notify_all();
}

void JudgingThread::ask_model(const RunRecord& run, const std::string& model_path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_asked_.emplace(run, model_path);
  }
  asked_.notify_all();
}

std::optional<JudgingThread::TableNews> JudgingThread::take_table() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<TableNews> news = std::move(table_news_);
  table_news_.reset();
  return news;
}

bool JudgingThread::judging_table() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_asked_;
}

std::optional<JudgingThread::ModelNews> JudgingThread::take_model() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<ModelNews> news = std::move(model_news_);
  model_news_.reset();
  return news;
}

void JudgingThread::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    asked_.wait(lock, [this] { return stopping_ || model_asked_ || table_asked_; });
    if (stopping_) return;
    if (model_asked_) {
      const auto [run, model_path] = std::move(*model_asked_);
      model_asked_.reset();
      lock.unlock();
      ModelNews news{run, model_path, judge_run_model(run, model_path)};
      lock.lock();
      model_news_ = std::move(news);
      continue;
    }
    // The next run judged, added to the runs judged so far.
    const std::size_t next = table_next_;
    const unsigned generation = table_generation_;
    std::optional<RunRecord> run;
    if (next < table_runs_.size()) run = table_runs_[next];
    lock.unlock();
    std::optional<JudgedRun> judged;
    if (run) judged = judged_runs({*run}).front();
    lock.lock();
    // A table asked for meanwhile starts over; this run's figures are kept
    // in its cache.
    if (table_generation_ != generation) continue;
    if (judged) table_judged_.push_back(std::move(*judged));
    table_next_ = std::min(next + 1, table_runs_.size());
    std::vector<JudgedRun> table = table_judged_;
    sort_best_first(table);
    table_news_ = TableNews{std::move(table), table_next_, table_runs_.size()};
    table_asked_ = table_next_ < table_runs_.size();
  }
}

}  // namespace quorbit::campaign
