// A host model: applies each output call (as the recorder keeps it) to the
// state a viewer keeps, and writes one line per character, special character
// and break with the state in force. Two ways of reading one document agree
// when the model gives the same lines for both.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "testkit/recorder.h"

namespace wmt {

// What the model writes: one line per character, special character and
// break, with the state in force.
using Lines = std::vector<std::string>;

class HostModel {
 public:
  void apply(const Call& call) {
    const auto& a = call.args;
    auto arg = [&](size_t i) { return std::to_string(a[i]); };
    auto args = [&](size_t n) {
      std::string out = arg(0);
      for (size_t i = 1; i < n; ++i) out += " " + arg(i);
      return out;
    };
    switch (call.routine) {
      case VW_SO_CHAR: emit("char " + args(1)); break;
      case VW_SO_SPECIAL: emit("special " + args(2)); break;
      case VW_SO_BREAK: emit("break " + args(2)); break;
      case VW_SO_ATTR:
        if (a[1] != 0)
          attrs_.insert(static_cast<int>(a[0]));
        else
          attrs_.erase(static_cast<int>(a[0]));
        break;
      case VW_SO_PARA_MODE: paraMode_ = args(1); break;
      case VW_SO_INDENTS: indents_ = args(3); break;
      case VW_SO_SPACING: spacing_ = args(4); break;
      case VW_SO_MARGINS: margins_ = args(2); break;
      case VW_SO_TABS_BEGIN:
        if (inTabList_) emit("tab list begun twice");
        inTabList_ = true;
        pendingTabs_.clear();
        break;
      case VW_SO_TAB_STOP:
        if (!inTabList_) emit("tab stop outside a list");
        pendingTabs_.push_back(wmhost::encodeCall(call));
        break;
      case VW_SO_TABS_END:
        if (!inTabList_) emit("tab list ended unbegun");
        inTabList_ = false;
        tabs_ = pendingTabs_;
        break;
      default: emit("call " + wmhost::encodeCall(call));
    }
  }

  void applyAll(const Calls& calls) {
    for (const Call& c : calls) apply(c);
  }

  const Lines& lines() const { return lines_; }

  // The model's lines for a sequence of output calls.
  static Lines of(const Calls& calls) {
    HostModel model;
    model.applyAll(calls);
    return model.lines_;
  }

  // The lines of a host that forgets its state before every chunk, as one
  // that has just restored a point knows nothing but what the read tells
  // it: each chunk's prologue must announce the whole state in force.
  static Lines ofFreshChunks(const std::vector<Calls>& chunks) {
    Lines all;
    for (const Calls& chunk : chunks) {
      HostModel model;
      model.applyAll(chunk);
      all.insert(all.end(), model.lines_.begin(), model.lines_.end());
    }
    return all;
  }

 private:
  void emit(const std::string& what) { lines_.push_back(what + " | " + state()); }

  std::string state() const {
    std::string s = "attrs=";
    for (int a : attrs_) s += std::to_string(a) + ",";
    s += " mode=" + paraMode_ + " spacing=" + spacing_ + " indent=" + indents_ + " margins=" + margins_;
    s += " tabs=";
    for (const std::string& t : tabs_) s += "[" + t + "]";
    return s;
  }

  std::set<int> attrs_;
  std::string paraMode_ = "1";
  std::string spacing_ = "unset";
  std::string indents_ = "unset";
  std::string margins_ = "unset";
  std::vector<std::string> tabs_;
  std::vector<std::string> pendingTabs_;
  bool inTabList_ = false;
  Lines lines_;
};

}  // namespace wmt
