// A scheduler held in memory: jobs are submitted, and the test says how
// each stands. Counts its asks, so that a test can see they come in bulk.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cluster/scheduler.h"

namespace quorbit::testing {

class FakeScheduler : public cluster::Scheduler {
 public:
  std::string where() const override { return "local"; }
  cluster::Submitted submit(const cluster::JobRequest& job) override {
    cluster::Submitted submitted;
    if (!refusal.empty()) {
      submitted.status = Status::failure(refusal);
      return submitted;
    }
    submitted.job_id = std::to_string(++last_id);
    jobs.push_back(job);
    reports[submitted.job_id] = cluster::JobReport{cluster::JobState::queued, {}, {}, {}, {}};
    return submitted;
  }
  std::vector<cluster::JobReport> states(const std::vector<cluster::JobRef>& refs) override {
    ++asks;
    std::vector<cluster::JobReport> out;
    for (const cluster::JobRef& ref : refs) out.push_back(reports[ref.job_id]);
    return out;
  }
  Status cancel(const cluster::JobRef& job) override {
    reports[job.job_id].state = cluster::JobState::cancelled;
    cancelled.push_back(job.job_id);
    return Status::success();
  }

  void set(const std::string& id, cluster::JobState state, std::optional<int> status = {}) {
    reports[id].state = state;
    reports[id].exit_status = status;
  }

  std::string refusal;  // set: every submission is refused with it
  int last_id = 0;
  int asks = 0;
  std::vector<cluster::JobRequest> jobs;
  std::map<std::string, cluster::JobReport> reports;
  std::vector<std::string> cancelled;
};

}  // namespace quorbit::testing
