/*
 * Walks the routes in the order they were added: the first to match both path and method wins, and
 * the methods of routes that match by path alone are gathered for the 405 on the way.
 */
#include "server/routes.h"

namespace wmserver {
namespace {

bool pathMatches(const std::string& pattern, std::string_view path, std::string& param) {
  constexpr std::string_view kParam = "/{}";
  if (pattern.size() < kParam.size() ||
      pattern.compare(pattern.size() - kParam.size(), kParam.size(), kParam) != 0)
    return path == pattern;
  // For "/meta/{}" the stem is the 6 characters "/meta/": "/meta/x" gives "x", while "/meta/" and
  // "/meta/a/b" do not match.
  const size_t stem = pattern.size() - 2;  // up to and with the slash
  if (path.size() <= stem || path.compare(0, stem, pattern, 0, stem) != 0) return false;
  const std::string_view rest = path.substr(stem);
  if (rest.find('/') != std::string_view::npos) return false;
  param = rest;
  return true;
}

}  // namespace

void RouteTable::add(Route route) { routes_.push_back(std::move(route)); }

RouteTable::Match RouteTable::find(std::string_view method, std::string_view path) const {
  Match m;
  const std::string_view asked = method == "HEAD" ? std::string_view("GET") : method;
  for (const Route& r : routes_) {
    std::string param;
    if (!pathMatches(r.path, path, param)) continue;
    if (r.method == asked) {
      // Points into routes_, so an add() after this may leave it dangling.
      m.route = &r;
      m.param = std::move(param);
      return m;
    }
    if (m.allow.find(r.method) == std::string::npos) {
      if (!m.allow.empty()) m.allow += ", ";
      m.allow += r.method;
      if (r.method == "GET") m.allow += ", HEAD";
    }
  }
  m.status = m.allow.empty() ? 404 : 405;
  return m;
}

}  // namespace wmserver
