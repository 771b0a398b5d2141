/*
 * Handlers sit in a map ordered by path, then method, which lets dispatch find any route for a
 * path and so tell 405 from 404.
 */
#include "devserver/http/Routes.h"

namespace tarrowby::devserver {

void Routes::add(std::string method, std::string path, Handler handler) {
  handlers_[{std::move(path), std::move(method)}] = std::move(handler);
}

void Routes::dispatch(HttpRequest request, const Responder& responder) const {
  auto found = handlers_.find({request.target, request.method});
  if (found != handlers_.end()) {
    found->second(std::move(request), responder);
    return;
  }
  HttpReply reply;
  // The empty method sorts before every other, so this lands on the path's first entry: with GET
  // and POST on /a, PUT /a gets "use GET".
  auto samePath = handlers_.lower_bound({request.target, ""});
  if (samePath != handlers_.end() && samePath->first.first == request.target) {
    reply = errorReply(405, "method not allowed: use " + samePath->first.second);
  } else {
    reply = errorReply(404, "not found");
  }
  reply.operation = request.method + " " + request.target;
  responder.send(std::move(reply));
}

}  // namespace tarrowby::devserver
