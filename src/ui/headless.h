// A user-feedback port without a display: answers come from a script, and everything shown is recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/port.h"

namespace fondaco::ui {

class HeadlessPort : public UserPort {
 public:
  // Answers for the next dialogs, in order: a button number, 0 (closed), or kTimeout (the dialog waits out
  // its timeout, giving the preselected button). A dialog with no scripted answer times out when it has a
  // timeout and otherwise gets its preselected button, as a user pressing Enter would.
  static constexpr int kTimeout = -1;
  void answer(int button) { answers_.push_back(button); }
  // Progress windows whose action polls cancelled() this many times are cancelled on that poll.
  void cancelProgressAfter(int polls) { cancelAfter_ = polls; }

  int alert(const Alert& a) override;
  void message(const std::vector<std::string>& lines, const std::string& title, bool centred, int seconds) override;
  std::string status(const std::string& text) override;
  bool progress(const std::string& title, const std::string& text,
                const std::function<void(ProgressSink&)>& action) override;

  // What was shown, one entry per dialog, message, status change or progress window, as readable lines:
  // "alert <title>: <text> [buttons] -> <answer>", "message <title>: ...", "status: ...", "progress ...".
  const std::vector<std::string>& transcript() const { return transcript_; }
  const std::string& statusText() const { return status_; }

 private:
  std::deque<int> answers_;
  std::vector<std::string> transcript_;
  std::string status_;
  int cancelAfter_ = -1;
};

}  // namespace fondaco::ui
