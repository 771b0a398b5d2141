#pragma once
// The loader's one POST path on the HTTP front: the form body is read at once (it is small
// and bounded), then what needs the store runs off the I/O threads: a login in the login
// queue (its password hash is slow; when the queue is full the login is answered 503 at once,
// and past the per-address rate 429), an "update" report in the report batcher's next batch
// (its fields are checked here first), everything else in the request workers. A history is
// written as the store reads it and sent chunked from its worker.
#include "devserver/http/HttpMessage.h"
#include "devserver/http/Responder.h"
#include "devserver/protocol/RequestHandler.h"

namespace tarrowby::devserver {

class LoginRate;
class Metrics;
class ReportBatcher;
class RequestLog;
class WorkQueue;

class LoaderEndpoint {
 public:
  LoaderEndpoint(RequestHandler& handler, WorkQueue& workers, WorkQueue& logins,
                 ReportBatcher& reports, LoginRate& rate, Metrics& metrics, RequestLog& log)
      : handler_(handler),
        workers_(workers),
        logins_(logins),
        reports_(reports),
        rate_(rate),
        metrics_(metrics),
        log_(log) {}

  void serve(HttpRequest request, const Responder& responder);

 private:
  // An answer written as it is made (a history), sent chunked from the worker that reads it.
  void stream(Answer answer, const std::string& peer, const Responder& responder);
  void noteFault(const std::string& fault);
  // An "update": answered here when its fields make no report, else in a batch.
  void update(const RequestFields& fields, const HttpRequest& request, const Responder& responder);

  RequestHandler& handler_;
  WorkQueue& workers_;
  WorkQueue& logins_;
  ReportBatcher& reports_;
  LoginRate& rate_;
  Metrics& metrics_;
  RequestLog& log_;
};

// Whether a Content-Type names a form ("application/x-www-form-urlencoded", any parameters).
bool isFormContentType(std::string_view type);

}  // namespace tarrowby::devserver
