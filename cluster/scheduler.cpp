// Choosing the back end, and the per-campaign options as arguments.
#include "cluster/scheduler.h"

#include "cluster/back_ends.h"

namespace quorbit::cluster {

OpenedScheduler open_scheduler(const std::string& where, const SchedulerSettings& settings) {
  OpenedScheduler opened;
  const std::string template_prefix = "template:";
  if (where == "local") {
    // Options given for local runs are refused, not dropped in silence; the message names the
    // first of them.
    if (!settings.options.empty())
      opened.status = Status::failure("Runs on this machine take no scheduler options (" +
                                      settings.options.front() + ").");
    else
      opened.scheduler = make_local_scheduler();
    return opened;
  }
  // The compare is a prefix test: a `where` shorter than the prefix simply differs, and
  // "template:" with nothing after it passes on an empty file name.
  if (where == "slurm" || where.compare(0, template_prefix.size(), template_prefix) == 0) {
#ifdef _WIN32
    opened.status = Status::failure("Runs go to a scheduler (" + where +
                                    ") from Linux only; on Windows they run on this machine.");
#else
    if (where == "slurm")
      opened.scheduler = make_slurm_scheduler(settings);
    else
      opened = open_template_scheduler(where.substr(template_prefix.size()), settings);
#endif
    return opened;
  }
  opened.status = Status::failure("\"" + where +
                                  "\" is no place for runs to go: choose local, slurm or "
                                  "template:FILE.");
  return opened;
}

namespace {

// Goes by the spelling alone: "-p" and "--partition" can have a value in the next argument, while
// "-n4" and "--partition=long" already carry theirs.
bool takes_value_after(const std::string& option) {
  if (option.size() == 2 && option[0] == '-' && option[1] != '-') return true;  // "-p"
  return option.compare(0, 2, "--") == 0 && option.size() > 2 &&
         option.find('=') == std::string::npos;  // "--partition"
}

}  // namespace

// Quotes join what they touch, so a"b c"d gives the one word ab cd. A backslash is an ordinary
// character. On false, `words` may already hold some words.
bool split_words(const std::string& line, std::vector<std::string>& words) {
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote itself, so that '' still yields an empty argument.
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no blank after it to push it.
  if (in_word) words.push_back(word);
  return quote == 0;
}

SplitOptions split_scheduler_options(const std::string& text) {
  SplitOptions split;
  if (!split_words(text, split.options)) {
    split.status = Status::failure("The scheduler options \"" + text + "\" leave a quote open.");
    split.options.clear();
    return split;
  }
  for (size_t i = 0; i < split.options.size(); ++i) {
    const std::string& option = split.options[i];
    if (!option.empty() && option[0] == '-') continue;
    // In "-p long extra", "long" passes because it follows "-p", but "extra" follows "long" and is
    // refused.
    if (i > 0 && takes_value_after(split.options[i - 1]))
      continue;
    // `option` refers into split.options, so the message must be built before the clear.
    split.status = Status::failure("The scheduler option \"" + option +
                                   "\" is not an option (options start with \"-\", such as "
                                   "--partition=long).");
    split.options.clear();
    return split;
  }
  return split;
}

}  // namespace quorbit::cluster
