/*
 * Every copy of a Responder shares one State, whose atomic flag lets only the first of send,
 * sendChunked or the State's destruction answer; each later attempt finds the flag set and does
 * nothing.
 */
#include "devserver/http/Responder.h"

#include <atomic>

namespace tarrowby::devserver {

HttpReply errorReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain";
  // outcome carries status and text for the request log; the body gets a trailing newline.
  reply.outcome = std::to_string(status) + " " + text;
  reply.body = std::move(text) + "\n";
  return reply;
}

struct Responder::State {
  std::shared_ptr<ReplySink> sink;
  std::atomic<bool> answered{false};
  ~State() {
    if (!answered.exchange(true)) sink->deliver(errorReply(500, "internal server error"));
  }
};

Responder::Responder(std::shared_ptr<ReplySink> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Responder::send(HttpReply reply) const {
  if (state_->answered.exchange(true)) return;
  state_->sink->deliver(std::move(reply));
}

std::unique_ptr<ChunkWriter> Responder::sendChunked(HttpReply head) const {
  if (state_->answered.exchange(true)) return nullptr;
  return state_->sink->beginChunks(std::move(head));
}

}  // namespace tarrowby::devserver
