#pragma once
// How a route answers its request, from whichever thread it finishes on: once, with a whole
// reply, or with a head and then a body in pieces (chunked). A request whose route never
// answers is answered 500 when the last copy of its responder goes, so no client hangs.
#include <memory>
#include <string>

#include "devserver/http/HttpMessage.h"

namespace tarrowby::devserver {

// A body sent in pieces ("Transfer-Encoding: chunked"). Its calls block the calling thread
// (a worker, never an I/O thread) until the piece is handed to the connection, so a slow
// reader holds back its writer instead of filling memory.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;
  // False when the client is gone or too slow; nothing more is sent then.
  virtual bool write(std::string piece) = 0;
  // The last, empty chunk; also sent when the writer goes without it (unless abandoned).
  virtual bool finish() = 0;
  // Ends the connection without the last chunk: the client sees the body cut off, never a
  // short body that looks whole. Nothing more is sent.
  virtual void abandon() = 0;
};

// Implemented by the connection a request came on.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(HttpReply reply) = 0;
  // Sends the head of reply (its body is ignored) and returns the writer of the body.
  virtual std::unique_ptr<ChunkWriter> beginChunks(HttpReply head) = 0;
};

class Responder {
 public:
  explicit Responder(std::shared_ptr<ReplySink> sink);
  // The reply; later calls do nothing.
  void send(HttpReply reply) const;
  // A head now, the body through the writer; nothing (nullptr) when answered already.
  std::unique_ptr<ChunkWriter> sendChunked(HttpReply head) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarrowby::devserver
