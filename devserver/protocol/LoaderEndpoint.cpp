#include "devserver/protocol/LoaderEndpoint.h"

#include <string>

#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/WorkQueue.h"
#include "devserver/protocol/LoginRate.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/protocol/RequestParser.h"

namespace tarrowby::devserver {

bool isFormContentType(std::string_view type) {
  constexpr std::string_view form = "application/x-www-form-urlencoded";
  if (type.size() < form.size() || !equalsIgnoringCase(type.substr(0, form.size()), form)) {
    return false;
  }
  return type.size() == form.size() || type[form.size()] == ';' || type[form.size()] == ' ';
}

void LoaderEndpoint::serve(HttpRequest request, const Responder& responder) {
  if (!isFormContentType(request.contentType)) {
    return responder.send(
        errorReply(400, "not a form: the Content-Type must be application/x-www-form-urlencoded"));
  }
  ParsedRequest parsed = parseFormBody(request.body);
  if (!parsed.ok()) return responder.send(errorReply(400, parsed.error));

  const std::string operation = parsed.fields.get("operation");
  const std::string user = parsed.fields.get("username");
  const bool login = equalsIgnoringCase(operation, "login");
  auto refuse = [&](int status, std::string text) {
    HttpReply reply = errorReply(status, std::move(text));
    reply.operation = operation;
    reply.user = user;
    responder.send(std::move(reply));
  };
  if (login && !rate_.allow(request.peer)) {
    return refuse(429, "too many logins from this address; try again in a minute");
  }
  auto task = [this, fields = std::move(parsed.fields), cookies = std::move(request.cookies),
               peer = request.peer, responder] {
    std::string fault;
    HttpReply answer = handler_.handle(fields, cookies, peer, &fault);
    if (!fault.empty()) {
      metrics_.countDatabaseError();
      log_.note(fault);
    }
    responder.send(std::move(answer));
  };
  if (!(login ? logins_ : workers_).post(std::move(task))) {
    refuse(503, login ? "too many logins at once; try again shortly" : "the server is stopping");
  }
}

}  // namespace tarrowby::devserver
