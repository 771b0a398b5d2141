/*
 * Filters the raw body into answer text as it arrives. Take splits the input at 1024-byte piece
 * boundaries, segment trims the text and cuts it at a blank line, and flush hands each call's
 * output to the sink. Trailing white space is held between calls until later text shows it lay
 * inside the answer; Finish drops it.
 */
#include "AnswerText.h"

#include <cstring>

namespace tarrowby {
namespace {

constexpr std::size_t kPiece = 1024;
// White space held back at the end beyond this goes on: no answer ends in that much.
constexpr std::size_t kHeldSpace = 64 * 1024;

bool isTrimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool AnswerText::Take(const char* data, std::size_t size) {
  if (stopped_) return false;
  while (size > 0) {
    // n never crosses a piece boundary, so zeroSeen_ resets exactly at each 1024-byte mark; with
    // piecePos_ at 1000 and 100 bytes, 24 are taken and then 76.
    const std::size_t n = std::min(size, kPiece - piecePos_);
    if (!zeroSeen_) {
      const void* zero = std::memchr(data, '\0', n);
      const std::size_t taken =
          zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : n;
      segment(data, taken);
      zeroSeen_ = zero != nullptr;
    }
    data += n;
    size -= n;
    piecePos_ += n;
    if (piecePos_ == kPiece) {
      piecePos_ = 0;
      zeroSeen_ = false;
    }
  }
  return flush();
}

bool AnswerText::Finish() {
  held_.clear();
  return flush();
}

bool AnswerText::flush() {
  if (stopped_) return false;
  if (!out_.empty()) {
    stopped_ = !sink_(out_);
    out_.clear();
  }
  return !stopped_;
}

void AnswerText::segment(const char* data, std::size_t size) {
  if (cut_ || size == 0) return;
  if (!started_) {
    while (size > 0 && isTrimmed(*data)) ++data, --size;
    if (size == 0) return;
    started_ = true;
  }
  std::string_view text(data, size);
  std::string joined;
  if (!held_.empty()) {
    joined = held_ + std::string(text);
    held_.clear();
    text = joined;
  }
  // Held white space is joined first, so a blank line split across calls ("\n" then "\n") is still
  // found.
  const std::size_t pair = text.find("\n\n");
  if (pair != std::string_view::npos) {
    out_.append(text.substr(0, pair));
    cut_ = true;
    return;
  }
  std::size_t end = text.size();
  while (end > 0 && isTrimmed(text[end - 1])) --end;
  out_.append(text.substr(0, end));
  held_.assign(text.substr(end));
  if (held_.size() > kHeldSpace) {
    // Its last byte stays held, so a blank line across the pieces is still seen.
    out_.append(held_, 0, held_.size() - 1);
    held_.erase(0, held_.size() - 1);
  }
}

}  // namespace tarrowby
