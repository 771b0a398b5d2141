#pragma once
// The text of an answer as the loader takes it from the raw body, read as it arrives: the body
// goes in pieces of 1024 bytes, of which a zero byte ends what is taken; white space around
// the whole is dropped; a blank line ("\n\n") ends the answer. ReadAnswer and the history's
// streaming read both take their text through this one rule.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarrowby {

class AnswerText {
 public:
  // Receives the text in order; false stops the reading.
  using Sink = std::function<bool(std::string_view)>;
  explicit AnswerText(Sink sink) : sink_(std::move(sink)) {}

  // The next raw bytes of the body. False once the sink has stopped the reading.
  bool Take(const char* data, std::size_t size);
  // The body has ended: white space at its end is dropped. False when the sink stopped.
  bool Finish();

 private:
  void segment(const char* data, std::size_t size);
  bool flush();

  Sink sink_;
  std::size_t piecePos_ = 0;  // where in its 1024-byte piece the next byte lies
  bool zeroSeen_ = false;     // the piece's text has ended
  bool started_ = false;      // past the white space at the start
  bool cut_ = false;          // past the blank line: nothing more is taken
  bool stopped_ = false;
  std::string held_;  // white space at the end so far: dropped unless text follows
  std::string out_;   // the text of this Take, handed over at its end
};

}  // namespace tarrowby
