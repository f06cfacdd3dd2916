// The headless user-feedback port.
#include "ui/headless.h"

namespace fondaco::ui {

int HeadlessPort::alert(const Alert& a) {
  int answer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  } else {
    answer = a.timeoutSeconds > 0 ? kTimeout : a.preselected;
  }
  std::string how;
  if (answer == kTimeout) {
    answer = a.preselected;
    how = " (timeout)";
  }
  if (answer < 0 || answer > static_cast<int>(a.buttons.size())) answer = 0;
  std::string line = "alert " + a.title + ": " + a.text + " [";
  for (size_t i = 0; i < a.buttons.size(); ++i) line += (i ? "|" : "") + a.buttons[i];
  line += "] -> " + std::to_string(answer) + how;
  transcript_.push_back(line);
  return answer;
}

void HeadlessPort::message(const std::vector<std::string>& lines, const std::string& title, bool, int) {
  std::string line = "message " + title + ":";
  for (const auto& l : lines) line += " " + l;
  transcript_.push_back(line);
}

std::string HeadlessPort::status(const std::string& text) {
  std::string previous = status_;
  status_ = text;
  transcript_.push_back("status: " + text);
  return previous;
}

namespace {
class RecordingSink : public ProgressSink {
 public:
  RecordingSink(int cancelAfter) : cancelAfter_(cancelAfter) {}
  void setTotal(long t) override { total = t; }
  void setValue(long v) override { value = v; }
  void setText(const std::string& t) override { text = t; }
  bool cancelled() override {
    if (!wasCancelled && cancelAfter_ >= 0 && ++polls >= cancelAfter_) wasCancelled = true;
    return wasCancelled;
  }
  long total = 0, value = 0;
  int polls = 0;
  bool wasCancelled = false;
  std::string text;

 private:
  int cancelAfter_;
};
}  // namespace

bool HeadlessPort::progress(const std::string& title, const std::string& text,
                            const std::function<void(ProgressSink&)>& action) {
  RecordingSink sink(cancelAfter_);
  sink.text = text;
  if (action) action(sink);
  transcript_.push_back("progress " + title + ": " + sink.text + " " + std::to_string(sink.value) + "/" +
                        std::to_string(sink.total) + (sink.wasCancelled ? " (cancelled)" : ""));
  return sink.wasCancelled;
}

}  // namespace fondaco::ui
