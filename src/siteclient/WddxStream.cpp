/*
 * Reads a WDDX answer piece by piece without building a tree. It accepts and rejects the same
 * input as the tree parser behind ServerReply, and it captures the text of the queried variables
 * and the queried fields of each struct below the queried array variable. Feed appends each piece
 * to buffer_, and run dispatches on the mode (content, comment, CDATA, instruction) until no step
 * can move; consumed bytes are erased, so only an unfinished tail stays. Start tags push an Open
 * record that carries the captures active inside the element, and end tags pop it. Finished struct
 * entries reach the receiver in opening order and are then kept for reuse. Finish makes a last
 * pass and settles on Complete or NotXml.
 */
#include "WddxStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "TextCase.h"
#include "WellFormed.h"

namespace tarrowby {
namespace {

// The reader's character classes, as the tree parser behind ServerReply draws them.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Every byte from 0x80 up counts as a name start, so multibyte UTF-8 names pass without being
// decoded.
inline bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}
inline bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// 1 when [p, e) starts with the literal, 0 when it cannot, -1 when it is a shorter prefix.
int startsWith(const char* p, const char* e, std::string_view literal) {
  // Example: "<!-" against "<!--" compares 3 bytes, which are equal, and returns -1, so the caller
  // waits for more input.
  const auto have = static_cast<std::size_t>(e - p);
  const std::size_t n = std::min(have, literal.size());
  if (std::memcmp(p, literal.data(), n) != 0) return 0;
  return n == literal.size() ? 1 : -1;
}

const char* find(const char* p, const char* e, std::string_view what) {
  const std::string_view rest(p, static_cast<std::size_t>(e - p));
  const std::size_t at = rest.find(what);
  return at == std::string_view::npos ? nullptr : p + at;
}

// The reference that starts just past an '&': its replacement and where it ends (past the
// ';'), or false when it is not one XML defines without a document type.
bool readReference(const char* p, const char* e, std::string& out, const char*& end) {
  // Each name includes its ';', so "&amp" without the ';' matches none of them and falls through
  // to the character-reference check.
  static const struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
  for (const auto& n : kNamed)
    if (startsWith(p, e, n.name) == 1) {
      out.assign(1, n.value);
      end = p + n.name.size();
      return true;
    }
  unsigned long value = 0;
  if (!ReadCharacterReference(p, e, value, end)) return false;
  out.clear();
  // UTF-8 encoding of the code point. For example, "&#233;" (0xE9) becomes 0xC3 0xA9.
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
  return true;
}

// Whether every '&' in [p, e) starts a reference XML defines.
bool referencesAreDefined(const char* p, const char* e) {
  std::string scratch;
  // After a reference, the search resumes past its ';'. The first '&' that starts no defined
  // reference fails the whole range.
  for (const char* amp = p; (amp = static_cast<const char*>(std::memchr(amp, '&', e - amp)));) {
    const char* end = nullptr;
    if (!readReference(amp + 1, e, scratch, end)) return false;
    amp = end;
  }
  return true;
}

// An attribute's value as the tree parser gives it: references replaced, each line end or
// tab a single space.
std::string attributeValue(const char* p, const char* e) {
  std::string out;
  std::string piece;
  while (p < e) {
    const char c = *p;
    if (c == '&') {
      const char* end = nullptr;
      if (readReference(p + 1, e, piece, end)) {
        out += piece;
        p = end;
        continue;
      }
    }
    // A CR LF pair becomes a single space, so "a\r\nb" reads as "a b".
    if (c == '\r' && p + 1 < e && p[1] == '\n') ++p;
    out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    ++p;
  }
  return out;
}

// Sorts the vector in place when it holds more than 16 names. Smaller lists are compared pair by
// pair.
bool hasDuplicate(std::vector<std::string_view>& names) {
  if (names.size() < 2) return false;
  if (names.size() <= 16) {
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (names[i] == names[j]) return true;
    return false;
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Up to this much white space of a run is kept as it is; beyond it only counted. It is more
// than a text keeps, so the kept part of a text never depends on the count.
constexpr std::size_t kSpacesKept = 4 * StreamText::kKept;
// An unfinished reference at the end of a piece waits for the next one up to this length.
constexpr std::size_t kLongestReference = 1024;

}  // namespace

// --- StreamText ---

void StreamText::Reset() {
  // Returns the number reader to its waiting state, so a reused entry reads like a fresh one.
  headSize_ = 0;
  size_ = 0;
  number_ = Number::Space;
  negative_ = false;
  value_ = 0;
}

void StreamText::Append(const char* data, std::size_t n) {
  // Only the first kKept bytes are stored, while size_ counts every byte appended.
  if (headSize_ < kKept) {
    const std::size_t take = std::min<std::size_t>(n, kKept - headSize_);
    std::memcpy(head_ + headSize_, data, take);
    headSize_ += static_cast<std::uint32_t>(take);
  }
  size_ += n;
  // Runs the same steps as DecimalValue, one byte at a time. A number split across pieces
  // therefore reads the same as one that arrives whole.
  for (std::size_t i = 0; i < n && number_ != Number::Done; ++i) {
    const char c = data[i];
    const bool digit = c >= '0' && c <= '9';
    switch (number_) {
      case Number::Space:
        if (c == ' ' || (c >= '\t' && c <= '\r')) break;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          number_ = Number::Sign;
        } else if (digit) {
          value_ = c - '0';
          number_ = Number::Digits;
        } else {
          number_ = Number::Done;
        }
        break;
      case Number::Sign:
        if (!digit) {
          number_ = Number::Done;
          break;
        }
        value_ = c - '0';
        number_ = Number::Digits;
        break;
      case Number::Digits:
        if (!digit) {
          number_ = Number::Done;
          break;
        }
        value_ = value_ * 10 + (c - '0');
        // Clamping at INT32_MAX + 1 lets "-2147483648" negate to exactly INT32_MIN; decimal()
        // clamps the positive case down to INT32_MAX.
        if (value_ > 1LL + INT32_MAX) value_ = 1LL + INT32_MAX;  // stays clamped
        break;
      case Number::Done:
        break;
    }
  }
}

std::int32_t StreamText::decimal() const {
  // Yields 0 when no digit was seen, because value_ stays 0.
  std::int64_t v = negative_ ? -value_ : value_;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// --- the reader ---

struct WddxStreamReader::Entry {
  // Field f captures the variable named query_.fieldNames[f].
  StreamText fields[kMaxFields];
  // Bit f is set once fieldNames[f] has matched a direct child variable. Later variables with the
  // same name do not capture.
  std::uint32_t claimed = 0;  // one bit per field that has found its variable
  bool done = false;
};

struct WddxStreamReader::Open {
  // Offset in names_, which holds the names of all open elements one after another; endTag
  // compares against the part from here on.
  std::size_t nameBegin = 0;
  Entry* entry = nullptr;  // a struct below the array: the entry it fills
  // How many pointers this element pushed onto captures_; closeElement pops exactly that many.
  std::uint8_t captures = 0;
  bool array = false;
};

WddxStreamReader::WddxStreamReader(WddxStreamQuery query, WddxStructReceiver& receiver)
    : query_(std::move(query)), receiver_(receiver) {
  // Keeps every field within the fields array and the claimed bits.
  if (query_.fieldNames.size() > kMaxFields) query_.fieldNames.resize(kMaxFields);
  vars_.resize(query_.varNames.size());
  // Each query variable captures only its first occurrence in the document.
  varFound_.assign(query_.varNames.size(), false);
}

WddxStreamReader::~WddxStreamReader() = default;

WddxStreamReader::Verdict WddxStreamReader::Feed(std::string_view piece) {
  // Once a verdict is reached, later pieces are ignored.
  if (verdict_ != Verdict::Reading) return verdict_;
  buffer_.append(piece);
  run(false);
  return verdict_;
}

WddxStreamReader::Verdict WddxStreamReader::Finish() {
  if (verdict_ != Verdict::Reading) return verdict_;
  run(true);
  if (verdict_ != Verdict::Reading) return verdict_;
  // Complete only when every byte was consumed outside any comment, CDATA section or instruction,
  // with no element left open and a root seen.
  const bool whole = mode_ == Mode::Content && at_ >= buffer_.size() && open_.empty() && rootSeen_;
  verdict_ = whole ? Verdict::Complete : Verdict::NotXml;
  return verdict_;
}

std::size_t WddxStreamReader::BytesHeld() const {
  // An estimate of the heap memory the buffers, stacks and entries hold.
  return buffer_.capacity() + names_.capacity() + spaces_.capacity() +
         open_.capacity() * sizeof(Open) + captures_.capacity() * sizeof(StreamText*) +
         (entries_.size() + spare_.size()) * sizeof(Entry);
}

void WddxStreamReader::run(bool final) {
  if (!bomChecked_) {
    // A byte-order mark at the start is not part of the text.
    const int bom =
        startsWith(buffer_.data() + at_, buffer_.data() + buffer_.size(), "\xEF\xBB\xBF");
    // Fewer than three bytes that could still begin a byte-order mark wait for the next piece.
    if (bom < 0 && !final) return;
    if (bom == 1) at_ += 3;
    bomChecked_ = true;
  }
  // Each step returns false when it needs more input or has failed, which ends the loop.
  while (verdict_ == Verdict::Reading) {
    bool moved = false;
    switch (mode_) {
      case Mode::Content:
        moved = content(final);
        break;
      case Mode::Comment:
        moved = skipUntil("-->", final, false);
        break;
      case Mode::CData:
        moved = skipUntil("]]>", final, true);
        break;
      case Mode::Pi:
        moved = skipUntil("?>", final, false);
        break;
    }
    if (!moved) break;
  }
  // at_ counts from the start of buffer_, so it returns to 0 once the consumed bytes are erased.
  buffer_.erase(0, at_);
  at_ = 0;
}

bool WddxStreamReader::content(bool final) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  if (b == e) return false;
  if (*b == '<') return markup(final);
  const char* lt = static_cast<const char*>(std::memchr(b, '<', e - b));
  const char* stop = lt ? lt : e;
  if (!lt && !final) {
    // A reference or a line end cut by the piece's end waits for the rest; so does the last
    // byte beside the root, which is no text when it ends the answer.
    if (e[-1] == '\r' || open_.empty()) stop = e - 1;
    const char* from = std::max(b, e - kLongestReference);
    // An '&' among the last 1024 bytes with no ';' after it may be a reference cut by the piece's
    // end, so the text stops before it. For example, "a&am" passes on only "a".
    if (const void* amp = memrchr(from, '&', e - from)) {
      const char* a = static_cast<const char*>(amp);
      if (!std::memchr(a, ';', e - a)) stop = std::min(stop, a);
    }
  }
  if (stop == b) return false;
  // last is true only on the final pass when the text runs to the end of the input.
  text(b, stop, final && stop == e);
  at_ += static_cast<std::size_t>(stop - b);
  return verdict_ == Verdict::Reading;
}

void WddxStreamReader::text(const char* b, const char* e, bool last) {
  if (open_.empty()) {
    // Beside the root only white space may stand. The tree parser never reads the answer's
    // last byte as text, so neither does this.
    for (const char* p = b; p < e; ++p)
      if (!isSpace(*p) && !(last && p + 1 == e && rootSeen_)) return fail(Verdict::NotXml);
    return;
  }
  // content never passes a cut reference, so every '&' here can be checked in full.
  if (std::memchr(b, '&', e - b) && !referencesAreDefined(b, e)) return fail(Verdict::NotXml);
  if (captures_.empty()) return;
  // All bits set marks a run that already holds text. Any other value counts the white space seen
  // so far.
  if (spaceCount_ != ~std::uint64_t(0)) {
    // So far the run is white space only, which is no text at all; keep it aside.
    const char* p = b;
    while (p < e && isSpace(*p)) ++p;
    for (const char* s = b; s < p; ++s) {
      // A CR LF pair counts once, as the LF that follows it.
      if (*s == '\r' && s + 1 < e && s[1] == '\n') continue;
      // CR is stored as LF, matching the line-end rule appendDecoded applies to text.
      if (spaces_.size() < kSpacesKept) spaces_ += *s == '\r' ? '\n' : *s;
      ++spaceCount_;
    }
    if (p == e) return;
    // The first non-space byte makes the run text, so the held white space is handed over ahead of
    // it.
    flushSpaces();
    b = p;
  }
  appendDecoded(b, e);
}

// The run turned out to be text: its white space so far belongs to it.
void WddxStreamReader::flushSpaces() {
  appendToCaptures(spaces_.data(), spaces_.size());
  if (spaceCount_ > spaces_.size()) {
    // Only the length of the rest matters: the kept part is longer than any text keeps.
    std::string filler(4096, ' ');
    for (std::uint64_t left = spaceCount_ - spaces_.size(); left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
      appendToCaptures(filler.data(), n);
      left -= n;
    }
  }
  spaces_.clear();
  spaceCount_ = ~std::uint64_t(0);  // the run is text from now on
}

void WddxStreamReader::appendToCaptures(const char* data, std::size_t n) {
  if (n == 0) return;
  for (StreamText* t : captures_) t->Append(data, n);
}

void WddxStreamReader::appendDecoded(const char* b, const char* e) {
  std::string piece;
  const char* plain = b;
  for (const char* p = b; p < e;) {
    const char c = *p;
    // Runs of bytes other than '&' and CR are passed on in one call.
    if (c != '&' && c != '\r') {
      ++p;
      continue;
    }
    appendToCaptures(plain, static_cast<std::size_t>(p - plain));
    if (c == '&') {
      const char* end = nullptr;
      // The result is ignored because text() has already checked every reference in this range.
      readReference(p + 1, e, piece, end);  // checked already
      appendToCaptures(piece.data(), piece.size());
      p = end;
    } else {
      // CR LF and a lone CR each become one LF.
      if (p + 1 < e && p[1] == '\n') ++p;
      appendToCaptures("\n", 1);
      ++p;
    }
    plain = p;
  }
  appendToCaptures(plain, static_cast<std::size_t>(e - plain));
}

bool WddxStreamReader::needMore(bool final, const char* b, const char* e) {
  // Always returns false so that run stops. On the final pass, unfinished markup is NotXml;
  // otherwise, more than kMaxMarkupBytes of it is TooLarge.
  if (final)
    fail(Verdict::NotXml);
  else if (static_cast<std::size_t>(e - b) > kMaxMarkupBytes)
    fail(Verdict::TooLarge);
  return false;
}

bool WddxStreamReader::notXml() {
  fail(Verdict::NotXml);
  return false;
}

bool WddxStreamReader::markup(bool final) {
  // Markup ends the run of text before it; white space alone there was no text.
  spaces_.clear();
  // 0 starts a new white-space run after this markup.
  spaceCount_ = 0;
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  // A lone '<' waits, because its second byte decides the kind of markup.
  if (e - b < 2) return needMore(final, b, e);
  const char c = b[1];
  if (c == '/') return endTag(final);
  if (c == '?') return processingInstruction(final);
  if (isNameStart(c)) return startTag(final);
  if (c != '!') {
    fail(Verdict::NotXml);
    return false;
  }
  int m = startsWith(b, e, "<!--");
  if (m == 1) {
    at_ += 4;
    mode_ = Mode::Comment;
    return true;
  }
  // Remembers whether any of the three openings could still match, so that a piece ending in "<!"
  // waits rather than failing.
  bool partial = m < 0;
  m = startsWith(b, e, "<![CDATA[");
  if (m == 1) {
    if (open_.empty()) {  // character data beside the root
      fail(Verdict::NotXml);
      return false;
    }
    at_ += 9;
    mode_ = Mode::CData;
    // CDATA counts as text even when it is only white space.
    spaceCount_ = ~std::uint64_t(0);  // a CDATA section is text even when it is white space
    return true;
  }
  partial = partial || m < 0;
  m = startsWith(b, e, "<!DOCTYPE");
  if (m == 1) {
    // A document type may stand only outside the root element.
    if (!open_.empty()) {
      fail(Verdict::NotXml);
      return false;
    }
    return doctype(final);
  }
  if (partial || m < 0) return needMore(final, b, e);
  fail(Verdict::NotXml);
  return false;
}

bool WddxStreamReader::skipUntil(std::string_view close, bool final, bool keepText) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  const char* found = find(b, e, close);
  const char* stop = found;
  if (!found) {
    if (final) {
      fail(Verdict::NotXml);
      return false;
    }
    // Keep what could be the start of the closing text, and a line end's first half.
    stop = std::max(b, e - (close.size() - 1));
    // Keeps a trailing CR with the held bytes so that a split CR LF still becomes one LF.
    if (keepText && stop > b && stop[-1] == '\r') --stop;
  }
  if (keepText && stop > b && !captures_.empty()) {
    const char* plain = b;
    for (const char* p = b; p < stop; ++p) {
      if (*p != '\r') continue;
      appendToCaptures(plain, static_cast<std::size_t>(p - plain));
      appendToCaptures("\n", 1);
      if (p + 1 < stop && p[1] == '\n') ++p;
      plain = p + 1;
    }
    appendToCaptures(plain, static_cast<std::size_t>(stop - plain));
  }
  if (!found) {
    at_ += static_cast<std::size_t>(stop - b);
    return false;
  }
  // Moves past the closing text and back to content, with a fresh white-space run.
  at_ += static_cast<std::size_t>(found - b) + close.size();
  mode_ = Mode::Content;
  spaces_.clear();
  spaceCount_ = 0;
  return true;
}

bool WddxStreamReader::processingInstruction(bool final) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  const char* p = b + 2;
  if (p == e) {
    if (final) fail(Verdict::NotXml);
    return false;
  }
  if (!isNameStart(*p)) {
    fail(Verdict::NotXml);
    return false;
  }
  while (p < e && isNameChar(*p)) ++p;
  // A name that runs to the end of the buffer may continue in the next piece.
  if (p == e) return needMore(final, b, e);
  at_ = static_cast<std::size_t>(p - buffer_.data());
  mode_ = Mode::Pi;
  return true;
}

bool WddxStreamReader::doctype(bool final) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  // Skipped whole: nested declarations, quoted texts, comments, instructions and ignored
  // sections may each hold a '>' of their own.
  std::size_t depth = 0;
  const char* p = b + 2;
  while (true) {
    if (p >= e) return needMore(final, b, e);
    const char c = *p;
    if (c == '<') {
      // Four bytes are needed to tell "<!--" apart from other declarations.
      if (e - p < 4) return needMore(final, b, e);
      // Conditional sections "<![" may nest, and each one ends at its matching "]]>".
      if (p[1] == '!' && p[2] == '[') {
        std::size_t open = 1;
        p += 3;
        while (open > 0) {
          if (e - p < 3) return needMore(final, b, e);
          if (p[0] == '<' && p[1] == '!' && p[2] == '[') {
            ++open;
            p += 3;
          } else if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
            --open;
            p += 3;
          } else {
            ++p;
          }
        }
        continue;
      }
      if (p[1] == '!' && p[2] != '-') {
        p += 2;
        ++depth;
        continue;
      }
      std::string_view close;
      if (p[1] == '?')
        close = "?>";
      else if (p[1] == '!' && p[2] == '-' && p[3] == '-')
        close = "-->";
      else
        return notXml();
      const char* end = find(p + 2, e, close);
      if (!end) return needMore(final, b, e);
      p = end + close.size();
      continue;
    }
    // A quoted text may hold '>' and is skipped up to its closing quote.
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(p + 1, c, e - p - 1);
      if (!q) return needMore(final, b, e);
      p = static_cast<const char*>(q) + 1;
      continue;
    }
    if (c == '>') {
      ++p;
      if (depth == 0) break;
      --depth;
      continue;
    }
    ++p;
  }
  at_ = static_cast<std::size_t>(p - buffer_.data());
  return true;
}

bool WddxStreamReader::startTag(bool final) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  const char* p = b + 1;
  while (p < e && isNameChar(*p)) ++p;
  if (p == e) return needMore(final, b, e);
  const std::string_view name(b + 1, static_cast<std::size_t>(p - b - 1));

  std::vector<std::string_view> attributes;
  const char* nameValue = nullptr;
  const char* nameValueEnd = nullptr;
  bool empty = false;
  while (true) {
    if (p == e) return needMore(final, b, e);
    if (isSpace(*p)) {
      while (p < e && isSpace(*p)) ++p;
      if (p == e) return needMore(final, b, e);
      // Anything that is not a name start goes back to the loop's top, where only "/>" and ">" are
      // accepted.
      if (!isNameStart(*p)) continue;
      const char* an = p;
      while (p < e && isNameChar(*p)) ++p;
      const std::string_view attribute(an, static_cast<std::size_t>(p - an));
      while (p < e && isSpace(*p)) ++p;
      if (p == e) return needMore(final, b, e);
      if (*p != '=') return notXml();
      ++p;
      while (p < e && isSpace(*p)) ++p;
      if (p == e) return needMore(final, b, e);
      if (*p != '"' && *p != '\'') return notXml();
      const char quote = *p++;
      const char* close = static_cast<const char*>(std::memchr(p, quote, e - p));
      if (!close) return needMore(final, b, e);
      // The value's references are checked, as in text.
      if (std::memchr(p, '&', close - p) && !referencesAreDefined(p, close)) return notXml();
      // Keeps the first name attribute; a second one fails the duplicate check below.
      if (attribute == "name" && !nameValue) {
        nameValue = p;
        nameValueEnd = close;
      }
      attributes.push_back(attribute);
      p = close + 1;
      continue;
    }
    if (*p == '/') {
      if (p + 1 == e) return needMore(final, b, e);
      if (p[1] != '>') return notXml();
      empty = true;
      p += 2;
      break;
    }
    if (*p == '>') {
      ++p;
      break;
    }
    return notXml();
  }
  // Two attributes with the same name make the element not XML.
  if (hasDuplicate(attributes)) return notXml();
  if (open_.empty()) {
    // A second element outside the root is not XML.
    if (rootSeen_) return notXml();  // a second element beside the root
    rootSeen_ = true;
  }
  at_ = static_cast<std::size_t>(p - buffer_.data());
  if (name == "var" && nameValue) {
    // The name is decoded as the tree parser decodes it, so matching agrees with ServerReply.
    const std::string varName = attributeValue(nameValue, nameValueEnd);
    openElement(name, &varName, empty);
  } else {
    openElement(name, nullptr, empty);
  }
  return verdict_ == Verdict::Reading;
}

void WddxStreamReader::openElement(std::string_view name, const std::string* varName, bool empty) {
  Open o;
  o.nameBegin = names_.size();
  // Only the immediate parent's entry is considered, so fields must be direct children of the
  // struct.
  Entry* parentEntry = open_.empty() ? nullptr : open_.back().entry;
  // A struct gets an entry only inside an open array variable; structs nested inside it get
  // entries of their own.
  if (arrays_ > 0 && name == "struct") {
    std::unique_ptr<Entry> entry;
    if (!spare_.empty()) {
      entry = std::move(spare_.back());
      spare_.pop_back();
    } else {
      entry = std::make_unique<Entry>();
    }
    // A reused entry keeps the fields from its last struct, so they are reset here.
    for (std::size_t f = 0; f < query_.fieldNames.size(); ++f) entry->fields[f].Reset();
    entry->claimed = 0;
    entry->done = false;
    o.entry = entry.get();
    entries_.push_back(std::move(entry));
  }
  if (varName) {
    if (parentEntry) {
      for (std::size_t f = 0; f < query_.fieldNames.size(); ++f) {
        if (!EqualsIgnoringCase(*varName, query_.fieldNames[f])) continue;
        // The first variable matching a field claims it. The break means one variable fills at
        // most one field.
        if (!(parentEntry->claimed & (1u << f))) {
          parentEntry->claimed |= 1u << f;
          captures_.push_back(&parentEntry->fields[f]);
          ++o.captures;
        }
        break;
      }
    }
    for (std::size_t v = 0; v < query_.varNames.size(); ++v) {
      // Each query variable is matched separately, so one variable can capture for several equal
      // query names.
      if (varFound_[v] || !EqualsIgnoringCase(*varName, query_.varNames[v])) continue;
      varFound_[v] = true;
      captures_.push_back(&vars_[v]);
      ++o.captures;
    }
    if (EqualsIgnoringCase(*varName, query_.arrayName)) {
      o.array = true;
      // arrays_ counts open array variables, so structs at any depth below one get entries.
      ++arrays_;
    }
  }
  names_.append(name);
  open_.push_back(o);
  // Caps the total length of the open element names, which bounds nesting depth.
  if (names_.size() > kMaxOpenNameBytes) return fail(Verdict::TooLarge);
  // An empty element closes at once, so "<struct/>" reaches the receiver with empty fields.
  if (empty) closeElement();
}

bool WddxStreamReader::endTag(bool final) {
  const char* b = buffer_.data() + at_;
  const char* e = buffer_.data() + buffer_.size();
  const char* p = b + 2;
  while (p < e && isNameChar(*p)) ++p;
  while (p < e && isSpace(*p)) ++p;
  // The closing '>' must be in the buffer before the name is compared.
  if (p == e) return needMore(final, b, e);
  const char* nameEnd = b + 2;
  while (nameEnd < p && isNameChar(*nameEnd)) ++nameEnd;
  const std::string_view name(b + 2, static_cast<std::size_t>(nameEnd - b - 2));
  // The name must equal that of the innermost open element.
  if (*p != '>' || open_.empty() ||
      name != std::string_view(names_).substr(open_.back().nameBegin)) {
    fail(Verdict::NotXml);
    return false;
  }
  at_ = static_cast<std::size_t>(p + 1 - buffer_.data());
  closeElement();
  return verdict_ == Verdict::Reading;
}

void WddxStreamReader::closeElement() {
  const Open o = open_.back();
  open_.pop_back();
  names_.resize(o.nameBegin);
  // This element's captures were the last ones pushed, so truncating removes exactly them.
  captures_.resize(captures_.size() - o.captures);
  if (o.array) --arrays_;
  if (o.entry) {
    o.entry->done = true;
    handOver();
  }
}

void WddxStreamReader::handOver() {
  // Entries are handed over in opening order. A nested struct that closes first waits until the
  // struct that encloses it is done.
  while (!entries_.empty() && entries_.front()->done) {
    std::unique_ptr<Entry> entry = std::move(entries_.front());
    entries_.pop_front();
    // A receiver that returns false stops the reading with TooLarge.
    if (!receiver_.StructRead(entry->fields)) return fail(Verdict::TooLarge);
    // Handed-over entries are kept in spare_ for the next struct.
    spare_.push_back(std::move(entry));
  }
}

}  // namespace tarrowby
