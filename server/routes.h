// Which handler a request goes to, by method and path: a table of routes,
// so that a path the server knows under another method is told apart
// (405, with the methods it takes) from a path it does not know (404).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/request.h"
#include "server/response.h"

namespace wmserver {

using Handler = std::function<void(Request&, Response&)>;

enum class BodyKind {
  none,  // a body sent anyway is left unread (the connection ends)
  file,  // the body is the file
  form,  // multipart/form-data, the file in a part
};

struct Route {
  std::string method;
  // An exact path, or one ending in "/{}" that takes one more segment.
  std::string path;
  BodyKind body = BodyKind::none;
  // The media types the answer can take, the default first; settled before
  // the body is read. Empty: the handler decides.
  std::vector<std::string> offers;
  Handler handler;
};

class RouteTable {
 public:
  void add(Route route);

  struct Match {
    const Route* route = nullptr;
    std::string param;  // what {} matched
    int status = 0;     // 404 or 405 when no route matched
    std::string allow;  // for 405: the methods the path takes
  };
  // GET routes answer HEAD too.
  Match find(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace wmserver
