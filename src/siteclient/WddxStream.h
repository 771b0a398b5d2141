#pragma once
// Reads a WDDX answer as it arrives, piece by piece, keeping neither its text nor a tree: the
// structs below the variables of one array name are handed over one by one with the texts of
// the fields asked for, and the first variable of each name asked for is kept. What is found
// is what ServerReply's queries find in the same text (GetStructVar on the array, GetVar with
// index 0). The answer is held to the same rules as ServerReply::Load: one root element,
// references only to XML's five entities or to characters XML allows, no attribute given
// twice, no text beside the root; anything else is not XML, and nothing read from it counts.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarrowby {

// One variable's text as the reading keeps it: its first bytes, its whole length, and its
// decimal value as DecimalValue would read the whole text.
class StreamText {
 public:
  static constexpr std::size_t kKept = 64;

  void Append(const char* data, std::size_t n);
  void Reset();
  bool empty() const { return size_ == 0; }
  std::uint64_t size() const { return size_; }
  // The first kKept bytes at most.
  std::string_view head() const { return {head_, headSize_}; }
  std::int32_t decimal() const;

 private:
  enum class Number : std::uint8_t { Space, Sign, Digits, Done };
  char head_[kKept];
  std::uint32_t headSize_ = 0;
  std::uint64_t size_ = 0;
  Number number_ = Number::Space;
  bool negative_ = false;
  std::int64_t value_ = 0;
};

struct WddxStreamQuery {
  std::string arrayName;                // every struct below a variable of this name is read
  std::vector<std::string> fieldNames;  // per struct: its first direct child variable of each
  std::vector<std::string> varNames;    // the first variable of each name, anywhere
};

// Takes the structs of the array in document order. Implemented by the reader of an answer
// (the history's records).
class WddxStructReceiver {
 public:
  virtual ~WddxStructReceiver() = default;
  // The struct's fields, in the order of the query's fieldNames. False when nothing more can
  // be kept: the reading ends as too large.
  virtual bool StructRead(const StreamText* fields) = 0;
};

class WddxStreamReader {
 public:
  enum class Verdict { Reading, Complete, NotXml, TooLarge };

  // At most kMaxFields field names are read.
  static constexpr std::size_t kMaxFields = 8;
  // What is kept to check the markup: one tag or declaration, and the names of the open
  // elements. An answer past either is too large, whatever its records.
  static constexpr std::size_t kMaxMarkupBytes = std::size_t(1) << 20;
  static constexpr std::size_t kMaxOpenNameBytes = std::size_t(16) << 20;

  WddxStreamReader(WddxStreamQuery query, WddxStructReceiver& receiver);
  ~WddxStreamReader();
  WddxStreamReader(const WddxStreamReader&) = delete;
  WddxStreamReader& operator=(const WddxStreamReader&) = delete;

  // The next piece of the answer. Reading until the answer has been judged.
  Verdict Feed(std::string_view piece);
  // The answer has ended: Complete when it was a whole document.
  Verdict Finish();
  Verdict verdict() const { return verdict_; }

  // The first variable named varNames[i]; empty when there was none.
  const StreamText& Var(std::size_t i) const { return vars_[i]; }
  // The bytes the reader holds now, whatever has passed through it.
  std::size_t BytesHeld() const;

 private:
  struct Entry;
  struct Open;

  void run(bool final);
  // Each returns false when it needs more bytes than the buffer holds (and the answer goes
  // on); a verdict other than Reading ends the reading.
  bool content(bool final);
  bool markup(bool final);
  bool startTag(bool final);
  bool endTag(bool final);
  bool skipUntil(std::string_view close, bool final, bool keepText);
  bool doctype(bool final);
  bool processingInstruction(bool final);

  void text(const char* begin, const char* end, bool last);
  void flushSpaces();
  void appendToCaptures(const char* data, std::size_t n);
  void appendDecoded(const char* begin, const char* end);
  void openElement(std::string_view name, const std::string* varName, bool empty);
  void closeElement();
  void handOver();
  void fail(Verdict verdict) { verdict_ = verdict; }
  // The markup from b runs past what has arrived: at the answer's end it is not XML, and
  // markup longer than any kept is too large; otherwise the reading waits for more. False.
  bool needMore(bool final, const char* b, const char* e);
  bool notXml();  // fails the reading as not XML; false

  WddxStreamQuery query_;
  WddxStructReceiver& receiver_;
  Verdict verdict_ = Verdict::Reading;

  std::string buffer_;  // what has come and is not read yet
  std::size_t at_ = 0;  // the reading position in buffer_
  enum class Mode { Content, Comment, CData, Pi } mode_ = Mode::Content;

  std::string names_;       // the open elements' names, one after another
  std::vector<Open> open_;  // the open elements, innermost last
  bool rootSeen_ = false;
  bool bomChecked_ = false;

  // A run of text between markup that has held only white space so far: kept (up to a point)
  // until it is known whether the run is more than white space, as white space alone is no text.
  std::string spaces_;
  std::uint64_t spaceCount_ = 0;

  std::vector<StreamText*> captures_;  // the variables whose text is being read, innermost last
  std::vector<StreamText> vars_;
  std::vector<bool> varFound_;
  int arrays_ = 0;  // open variables named arrayName

  std::deque<std::unique_ptr<Entry>> entries_;  // started, not yet handed over; document order
  std::vector<std::unique_ptr<Entry>> spare_;
};

}  // namespace tarrowby
