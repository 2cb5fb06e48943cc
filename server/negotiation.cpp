/*
 * Picks the offered media type that an Accept header weighs highest. negotiate splits the header
 * into elements, parseRange turns each into a Range, and for each offer the most specific range
 * that matches decides its weight. A malformed range is dropped while the others still count.
 * Names are lower-cased in parsing and compared exactly, so the offers must already be lower-case.
 */
#include "server/negotiation.h"

#include <cctype>
#include <optional>

#include "server/request_head.h"

namespace wmserver {
namespace {

struct Range {
  std::string type, subtype;  // lower-case; "*" for a wildcard
  int specificity = 0;        // */* 0, type/* 1, type/subtype 2, with parameters 3
  int weight = 1000;          // q in thousandths
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ), in thousandths.
std::optional<int> qvalue(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  int whole = v[0] - '0';
  int thousandths = 0;
  if (v.size() > 1) {
    // At most five characters means at most three decimals, so scale is still 1 at the last digit.
    // For 0.25 the loop adds 2 * 100 and 5 * 10, giving 250.
    if (v[1] != '.' || v.size() > 5) return std::nullopt;
    int scale = 100;
    for (size_t i = 2; i < v.size(); ++i, scale /= 10) {
      if (std::isdigit(static_cast<unsigned char>(v[i])) == 0) return std::nullopt;
      thousandths += (v[i] - '0') * scale;
    }
  }
  const int q = whole * 1000 + thousandths;
  // Catches a leading 1 with decimals that are not zero: 1.000 gives 1000 and passes, 1.001 gives
  // 1001 and is refused.
  return q <= 1000 ? std::optional<int>(q) : std::nullopt;
}

// A media range; none when it is malformed.
std::optional<Range> parseRange(std::string_view text) {
  const size_t semi = text.find(';');
  const std::string name = lower(trimBlanks(text.substr(0, semi)));
  const size_t slash = name.find('/');
  // Refuses a name without a slash or with an empty side, such as text, /html or text/.
  if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) return std::nullopt;
  Range r;
  r.type = name.substr(0, slash);
  r.subtype = name.substr(slash + 1);
  if (r.type == "*" && r.subtype != "*") return std::nullopt;
  r.specificity = r.type == "*" ? 0 : r.subtype == "*" ? 1 : 2;
  // Without a semicolon this is npos and the loop is skipped, leaving the weight at 1000.
  size_t at = semi;
  while (at != std::string_view::npos) {
    const size_t next = text.find(';', at + 1);
    const std::string_view param =
        trimBlanks(text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
    if (param.empty()) continue;
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && equalsIgnoringCase(trimBlanks(param.substr(0, eq)), "q")) {
      const std::optional<int> q = qvalue(trimBlanks(param.substr(eq + 1)));
      if (!q) return std::nullopt;
      r.weight = *q;
      // What follows q are accept-extensions, not the range's parameters.
      break;
    }
    r.specificity = 3;
  }
  return r;
}

bool matches(const Range& r, std::string_view offer) {
  const size_t slash = offer.find('/');
  if (r.type == "*") return true;
  if (offer.substr(0, slash) != r.type) return false;
  return r.subtype == "*" || offer.substr(slash + 1) == r.subtype;
}

}  // namespace

// offered must not be empty, since a blank header takes its front. A header whose ranges are all
// malformed is not blank: nothing matches and the result is "".
std::string negotiate(std::string_view accept, const std::vector<std::string>& offered) {
  if (trimBlanks(accept).empty()) return offered.front();
  std::vector<Range> ranges;
  for (const std::string& element : listElements(accept))
    if (std::optional<Range> r = parseRange(element)) ranges.push_back(std::move(*r));
  std::string best;
  int bestWeight = 0;
  for (const std::string& offer : offered) {
    const Range* decisive = nullptr;
    for (const Range& r : ranges)
      if (matches(r, offer) && (decisive == nullptr || r.specificity > decisive->specificity)) decisive = &r;
    // Strictly greater than a start of 0: a weight of 0 is never chosen, and a tie keeps the
    // earlier offer.
    if (decisive != nullptr && decisive->weight > bestWeight) {
      best = offer;
      bestWeight = decisive->weight;
    }
  }
  return best;
}

}  // namespace wmserver
