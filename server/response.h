// An answer written by a worker, straight to the client's socket: whole
// (with its Content-Length), or streamed as it is made. A streamed answer
// is held until a block fills, so a short one still goes out with its
// length, and a failure before the first block becomes an error status;
// after that, HTTP/1.1 chunks carry it (HTTP/1.0 gets the body up to the
// connection's end), and a failure cuts it: the last chunk never comes, the
// connection ends, and the log says "cut". Nothing half-written passes for
// whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "server/request_head.h"

namespace wmserver {

// What a streamed answer's writer sees when the client is gone: the
// renderer stops at once instead of reading on into nowhere.
struct AnswerCut {};

class Response {
 public:
  // `closeAfter`: the connection ends with this answer whatever the client asked.
  Response(int fd, const RequestHead& request, int idleSeconds, bool closeAfter);
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  void send(int status, std::string_view type = {}, std::string_view body = {}, const Fields& fields = {});
  // The body of a streamed answer; it throws AnswerCut (through the stream's
  // exceptions) once the client cannot take more.
  std::ostream& stream(int status, const std::string& type, const Fields& fields = {});
  // An answer passed on from another server: its status and fields (its
  // framing aside) as they came, and its body through the stream as it
  // arrives. With `length` the head goes out at once with that length, and
  // a body that ends short of it is cut; `bodiless` for an answer that has
  // none whatever its fields say (to HEAD, a 304).
  std::ostream& relay(int status, const Fields& fields, std::optional<uint64_t> length, bool bodiless);
  bool committed() const { return committed_; }
  // The answer cannot be made: before anything went out, `status` with no
  // body replaces it; after, it is cut.
  void fail(int status);
  // Ends a streamed answer.
  void finish();

  int status() const { return status_; }
  uint64_t bodyBytes() const { return bodyBytes_; }
  bool cut() const { return cut_; }
  // Whether the connection may carry another request.
  bool keepAlive() const { return keepAlive_ && !cut_; }

 private:
  class Buffer;
  Fields framingFields(bool chunked, std::optional<uint64_t> length);
  bool write(std::string_view bytes);
  void commit();
  void flushBlock(bool last);

  int fd_;
  int idleSeconds_;
  bool http10_;
  bool head_;  // a HEAD request: no body goes out
  bool keepAlive_;
  int status_ = 0;
  std::string type_;
  Fields fields_;                     // of a streamed answer
  std::optional<uint64_t> promised_;  // a relayed body's length
  bool streaming_ = false, committed_ = false, chunked_ = false, finished_ = false, cut_ = false;
  uint64_t bodyBytes_ = 0;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> out_;
};

}  // namespace wmserver
