// Content cut at the writeLimit a client asks for, as the Tika server cuts
// it: after that many characters of the text, or of an XHTML page's body
// text (the markup is not counted), whose open elements are then closed so
// that the page stays XML. What comes after the cut is dropped.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "server/run_filter.h"

namespace wmserver {

class WriteLimitStream : public std::ostream {
 public:
  // `markup`: the content is an XHTML page.
  WriteLimitStream(std::ostream& target, uint64_t characters, bool markup);
  // Whether content was dropped.
  bool reached() const { return cutter_.reached(); }

 private:
  class Cutter : public RunFilter {
   public:
    Cutter(std::ostream& out, uint64_t characters, bool markup)
        : out_(out), left_(characters), markup_(markup) {}
    bool reached() const { return reached_; }

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    enum class State { text, entity, tag, quoted };
    void take(char c, std::string& kept);
    void endTag(std::string& kept);
    void cut(std::string& kept);

    std::ostream& out_;
    uint64_t left_;
    bool markup_;
    bool reached_ = false;
    State state_ = State::text;
    char quote_ = 0;
    std::string tag_;                // the tag being read
    std::vector<std::string> open_;  // the elements open, outermost first
    int inBody_ = 0, inStyle_ = 0;   // counted text is the body's, outside style
  };
  Cutter cutter_;
};

}  // namespace wmserver
