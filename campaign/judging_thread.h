// Judging runs' models on a thread of their own, so that a window stays
// live while a model takes a second or so: the table of a folder's runs,
// and one model in full for its picture. The caller asks and, at its own
// pace, takes what is ready; nothing here calls back into the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "campaign/judged_runs.h"
#include "crystal/model_judge.h"

namespace quorbit::campaign {

class JudgingThread {
 public:
  JudgingThread();
  // Stops after the model being judged, if any.
  ~JudgingThread();
  JudgingThread(const JudgingThread&) = delete;
  JudgingThread& operator=(const JudgingThread&) = delete;

  // The table of `runs`, judged run by run; replaces a table still being
  // judged (the runs judged already are kept in their run folders' caches).
  void ask_table(std::vector<RunRecord> runs);
  // One model in full; judged before the rest of a table, and replaces a
  // model asked for earlier and not yet begun.
  void ask_model(const RunRecord& run, const std::string& model_path);

  struct TableNews {
    std::vector<JudgedRun> table;  // the runs judged so far, best first
    std::size_t judged = 0;        // of `runs`
    std::size_t runs = 0;
    bool done() const { return judged == runs; }
  };
  // The table as it stands since the last take; unset when nothing changed.
  std::optional<TableNews> take_table();
  // True while a table asked for is not yet done.
  bool judging_table() const;

  struct ModelNews {
    RunRecord run;
    std::string model_path;
    crystal::ModelJudgement judgement;
  };
  std::optional<ModelNews> take_model();

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable asked_;
  bool stopping_ = false;
  std::vector<RunRecord> table_runs_;
  std::size_t table_next_ = 0;
  unsigned table_generation_ = 0;  // counts the tables asked for
  std::vector<JudgedRun> table_judged_;  // the first table_next_ runs
  bool table_asked_ = false;  // table_runs_ are to be judged from table_next_
  std::optional<TableNews> table_news_;
  std::optional<std::pair<RunRecord, std::string>> model_asked_;
  std::optional<ModelNews> model_news_;
  std::thread thread_;  // last, so that it starts with the rest made
};

}  // namespace quorbit::campaign
