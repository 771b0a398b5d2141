/*
 * Routes each loader POST. The Content-Type is checked and the form parsed on the calling thread,
 * and logins pass the per-address rate. An "update" then goes to update(), a login to the login
 * queue and anything else to the worker queue. Queued tasks call RequestHandler and answer through
 * a copy of the Responder. A streaming answer goes through stream(), which opens a chunked reply
 * with its first piece. noteFault counts store faults in Metrics and writes them to the request
 * log.
 */
#include "devserver/protocol/LoaderEndpoint.h"

#include <string>

#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/WorkQueue.h"
#include "devserver/protocol/LoginRate.h"
#include "devserver/protocol/ReportBatcher.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/protocol/RequestParser.h"

namespace tarrowby::devserver {

bool isFormContentType(std::string_view type) {
  constexpr std::string_view form = "application/x-www-form-urlencoded";
  if (type.size() < form.size() || !equalsIgnoringCase(type.substr(0, form.size()), form)) {
    return false;
  }
  // The type is compared case-insensitively and may be followed only by ';' or a space:
  // "application/x-www-form-urlencoded; charset=utf-8" passes,
  // "application/x-www-form-urlencodedx" does not.
  return type.size() == form.size() || type[form.size()] == ';' || type[form.size()] == ' ';
}

void LoaderEndpoint::noteFault(const std::string& fault) {
  // An empty fault means no store error occurred, so nothing is counted or logged.
  if (fault.empty()) return;
  metrics_.countDatabaseError();
  log_.note(fault);
}

void LoaderEndpoint::stream(Answer answer, const std::string& peer, const Responder& responder) {
  // The head goes with the first piece, so a fault before anything was written is still
  // answered as one (503 or 500). The request is logged once the answer has gone, with what
  // it held; the head is only counted.
  HttpReply head = answer;
  head.quiet = true;
  std::unique_ptr<ChunkWriter> body;
  bool refused = false;
  // The chunked head is sent on the first piece, and only once. If sendChunked gives no writer,
  // refused stays set and every later piece fails without another attempt.
  auto write = [&](std::string_view piece) {
    if (!body && !refused) {
      body = responder.sendChunked(head);
      refused = !body;
    }
    return body && body->write(std::string(piece));
  };
  std::string outcome = answer.outcome;
  bool whole = false;
  try {
    whole = answer.stream(write, outcome);
  } catch (const std::exception&) {
    std::string fault;
    Answer error = storeFaultAnswer(std::current_exception(), &fault);
    noteFault(fault);
    // Nothing has been sent yet, so the fault answer replaces the whole reply. It keeps the
    // operation and user so its log line names them.
    if (!body) {
      error.operation = answer.operation;
      error.user = answer.user;
      return responder.send(std::move(error));
    }
    // Pieces have already gone, so the status cannot change; only the logged outcome does. whole
    // stays false, so the body is abandoned below.
    outcome = error.outcome;
  }
  if (body) {
    // finish() can still fail. A stream that failed or was cut short is abandoned rather than
    // finished, and its log line is marked unfinished.
    if (whole) whole = body->finish();
    if (!whole) body->abandon();
  }
  log_.request(peer, answer.operation, answer.user, whole ? outcome : outcome + " (unfinished)");
}

void LoaderEndpoint::update(const RequestFields& fields, const HttpRequest& request,
                            const Responder& responder) {
  std::variant<Answer, SessionDownload> report =
      handler_.updateReport(fields, request.cookies, request.peer);
  // The log names the operation as the loader spelt it.
  std::string operation = fields.get("operation");
  std::string user = fields.get("username");
  if (Answer* answer = std::get_if<Answer>(&report)) {
    answer->operation = std::move(operation);
    answer->user = std::move(user);
    return responder.send(std::move(*answer));
  }
  // The callback runs once the batch has recorded the download, possibly after this call has
  // returned. For that reason it holds its own operation, user and responder. It turns a recorded
  // fault into a fault answer, and anything else into the update answer for the outcome.
  reports_.add(std::move(std::get<SessionDownload>(report)),
               [this, operation = std::move(operation), user = std::move(user),
                responder](RecordedDownload recorded) {
                 std::string fault;
                 Answer answer = recorded.fault ? storeFaultAnswer(recorded.fault, &fault)
                                                : RequestHandler::updateAnswer(recorded.outcome);
                 noteFault(fault);
                 answer.operation = operation;
                 answer.user = user;
                 responder.send(std::move(answer));
               });
}

void LoaderEndpoint::serve(HttpRequest request, const Responder& responder) {
  // Checked before parsing, so a body of another type is refused with 400 without being read.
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
  // Only logins are charged, and before they are queued, so a refused login costs no password
  // check.
  if (login && !rate_.allow(request.peer)) {
    return refuse(429, "too many logins from this address; try again in a minute");
  }
  if (equalsIgnoringCase(operation, "update")) return update(parsed.fields, request, responder);
  // The task takes moved copies of the fields and cookies because it runs later on another thread.
  // The refuse lambda above captures by reference and is only called here, synchronously.
  auto task = [this, fields = std::move(parsed.fields), cookies = std::move(request.cookies),
               peer = request.peer, responder] {
    std::string fault;
    Answer answer = handler_.handle(fields, cookies, peer, &fault);
    noteFault(fault);
    if (answer.stream) return stream(std::move(answer), peer, responder);
    responder.send(std::move(answer));
  };
  // A refused post is reported as a full login queue for logins and as the server stopping for
  // anything else.
  if (!(login ? logins_ : workers_).post(std::move(task))) {
    refuse(503, login ? "too many logins at once; try again shortly" : "the server is stopping");
  }
}

}  // namespace tarrowby::devserver
