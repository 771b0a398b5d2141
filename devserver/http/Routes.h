#pragma once
// Which handler answers which method and path on one listening address. A path that is
// served, asked with another method, gets 405; any other path 404. Handlers are called on an
// I/O thread: they must answer at once or hand the work to a queue of their own.
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "devserver/http/HttpMessage.h"
#include "devserver/http/Responder.h"

namespace tarrowby::devserver {

class Routes {
 public:
  using Handler = std::function<void(HttpRequest request, const Responder& responder)>;

  void add(std::string method, std::string path, Handler handler);
  void dispatch(HttpRequest request, const Responder& responder) const;

 private:
  std::map<std::pair<std::string, std::string>, Handler> handlers_;  // (path, method)
};

}  // namespace tarrowby::devserver
