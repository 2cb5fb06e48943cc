// A host model: applies each output call (as the recorder writes it) to the
// state a viewer keeps, and writes one line per character, special character
// and break with the state in force. Two ways of reading one document agree
// when the model gives the same lines for both.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "testkit/recorder.h"

namespace wmt {

class HostModel {
 public:
  void apply(const std::string& call) {
    const size_t space = call.find(' ');
    const std::string name = call.substr(0, space);
    const std::string args = space == std::string::npos ? "" : call.substr(space + 1);
    if (name == "SoChar") {
      emit("char " + args);
    } else if (name == "SoSpecial") {
      emit("special " + args);
    } else if (name == "SoBreak") {
      emit("break " + args);
    } else if (name == "SoAttr") {
      const size_t sep = args.find(' ');
      const int attr = std::stoi(args.substr(0, sep));
      if (std::stoi(args.substr(sep + 1)) != 0)
        attrs_.insert(attr);
      else
        attrs_.erase(attr);
    } else if (name == "SoParaMode") {
      paraMode_ = args;
    } else if (name == "SoIndents") {
      indents_ = args;
    } else if (name == "SoSpacing") {
      spacing_ = args;
    } else if (name == "SoMargins") {
      margins_ = args;
    } else if (name == "SoTabsBegin") {
      if (inTabList_) emit("tab list begun twice");
      inTabList_ = true;
      pendingTabs_.clear();
    } else if (name == "SoTabStop") {
      if (!inTabList_) emit("tab stop outside a list");
      pendingTabs_.push_back(args);
    } else if (name == "SoTabsEnd") {
      if (!inTabList_) emit("tab list ended unbegun");
      inTabList_ = false;
      tabs_ = pendingTabs_;
    } else {
      emit("call " + call);
    }
  }

  void applyAll(const Lines& calls) {
    for (const std::string& c : calls) apply(c);
  }

  const Lines& lines() const { return lines_; }

  // The model's lines for a sequence of output calls.
  static Lines of(const Lines& calls) {
    HostModel model;
    model.applyAll(calls);
    return model.lines_;
  }

  // The lines of a host that forgets its state before every chunk, as one
  // that has just restored a point knows nothing but what the read tells
  // it: each chunk's prologue must announce the whole state in force.
  static Lines ofFreshChunks(const std::vector<Lines>& chunks) {
    Lines all;
    for (const Lines& chunk : chunks) {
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
