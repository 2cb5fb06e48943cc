// An output stream that writes what it is given into another as the inside
// of a JSON string, so a document's content streams into a JSON answer.
#pragma once

#include <ostream>

#include "server/run_filter.h"

namespace wmserver {

class JsonStringStream : public std::ostream {
 public:
  explicit JsonStringStream(std::ostream& target);

 private:
  class Escaper : public RunFilter {
   public:
    explicit Escaper(std::ostream& out) : out_(out) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    std::ostream& out_;
  };
  Escaper escaper_;
};

}  // namespace wmserver
