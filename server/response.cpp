/*
 * Turns a handler's answer into bytes on the client's socket. send() writes a whole answer at
 * once; stream() and relay() give out a stream whose buffer passes full blocks to flushBlock, and
 * finish() sends what is left. Status, fields and framing can change only until committed_ is set,
 * since the head goes out then. A failed write sets cut_, after which write() sends nothing more
 * and keepAlive() is false.
 */
#include "server/response.h"

#include <algorithm>
#include <cstdio>

#include "server/response_head.h"
#include "server/socket_io.h"

namespace wmserver {
namespace {

constexpr size_t kBlock = size_t{64} << 10;

}  // namespace

// sync() is not overridden, so std::flush and std::endl send nothing: bytes leave when a block is
// full or at finish().
class Response::Buffer : public std::streambuf {
 public:
  explicit Buffer(Response& owner) : owner_(owner), bytes_(kBlock) { reset(); }
  void reset() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
  std::string_view held() const { return {pbase(), static_cast<size_t>(pptr() - pbase())}; }

 protected:
  int_type overflow(int_type ch) override {
    owner_.flushBlock(false);
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      // The flush waits until more bytes come. A body of exactly 65536 bytes therefore stays held
      // and goes out with its length, while one byte more commits the head and starts streaming.
      if (pptr() == epptr()) owner_.flushBlock(false);
      const std::streamsize room = epptr() - pptr();
      const std::streamsize k = std::min(room, n - done);
      std::copy(s + done, s + done + k, pptr());
      pbump(static_cast<int>(k));
      done += k;
    }
    return n;
  }

 private:
  Response& owner_;
  std::vector<char> bytes_;
};

Response::Response(int fd, const RequestHead& request, int idleSeconds, bool closeAfter)
    : fd_(fd),
      idleSeconds_(idleSeconds),
      http10_(request.minorVersion == 0),
      head_(request.method == "HEAD"),
      keepAlive_(!closeAfter && !request.wantsClose) {}

Response::~Response() = default;

bool Response::write(std::string_view bytes) {
  if (cut_) return false;
  if (!sendAll(fd_, bytes, idleSeconds_)) cut_ = true;
  return !cut_;
}

// More than a getter: it may clear keepAlive_, and the Connection field follows from that, so both
// have to be settled before the head is written.
Fields Response::framingFields(bool chunked, std::optional<uint64_t> length) {
  Fields f;
  if (!type_.empty()) f.emplace_back("Content-Type", type_);
  f.insert(f.end(), fields_.begin(), fields_.end());
  // A 204 has no body and says no length.
  const bool noContent = status_ == 204;
  if (length && !noContent) f.emplace_back("Content-Length", std::to_string(*length));
  if (chunked) f.emplace_back("Transfer-Encoding", "chunked");
  // Without a length or chunks, only the connection's end ends the body.
  if (!length && !chunked && !noContent) keepAlive_ = false;
  if (!keepAlive_)
    f.emplace_back("Connection", "close");
  else if (http10_)
    f.emplace_back("Connection", "keep-alive");
  return f;
}

void Response::send(int status, std::string_view type, std::string_view body, const Fields& fields) {
  status_ = status;
  type_ = type;
  committed_ = finished_ = true;
  Fields all = framingFields(false, body.size());
  all.insert(all.end(), fields.begin(), fields.end());
  std::string bytes = responseHead(status, all);
  if (!head_) bytes += body;
  if (write(bytes) && !head_) bodyBytes_ = body.size();
}

std::ostream& Response::stream(int status, const std::string& type, const Fields& fields) {
  status_ = status;
  type_ = type;
  fields_ = fields;
  streaming_ = true;
  buffer_ = std::make_unique<Buffer>(*this);
  out_ = std::make_unique<std::ostream>(buffer_.get());
  // With badbit in the mask the stream rethrows the AnswerCut its buffer throws; otherwise it
  // would only set a flag and the writer would run on.
  out_->exceptions(std::ios::badbit);
  return *out_;
}

std::ostream& Response::relay(int status, const Fields& fields, std::optional<uint64_t> length,
                              bool bodiless) {
  std::ostream& out = stream(status, "", fields);
  if (bodiless) head_ = true;
  if (length) {
    promised_ = length;
    commit();
    if (cut_) throw AnswerCut{};
  }
  return out;
}

void Response::commit() {
  committed_ = true;
  // A promised length rules out chunks, and HTTP/1.0 does not know them.
  chunked_ = !http10_ && !promised_;
  write(responseHead(status_, framingFields(chunked_, promised_)));
}

// Sends what the buffer holds: the first block commits the head. Throws
// AnswerCut when the client is gone, so the writer stops.
void Response::flushBlock(bool last) {
  const std::string_view held = buffer_->held();
  if (!committed_) {
    if (last) {
      // The whole answer fits: it goes out with its length.
      committed_ = true;
      std::string bytes = responseHead(status_, framingFields(false, held.size()));
      if (!head_) bytes += held;
      if (write(bytes) && !head_) bodyBytes_ = held.size();
      buffer_->reset();
      return;
    }
    commit();
  }
  // An empty block is skipped, because a chunk of size 0 would tell the client that the body is
  // over.
  if (!held.empty() && !head_) {
    // The subtraction cannot wrap, as this check keeps bodyBytes_ from passing the promise. With
    // 70000 promised and 65536 sent, 4464 may follow; a block of 4465 is dropped unsent.
    if (promised_ && held.size() > *promised_ - bodyBytes_) {
      // More than the sender said: the answer cannot be whole.
      cut_ = true;
      throw AnswerCut{};
    }
    if (chunked_) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", held.size());
      write(std::string(size) + std::string(held) + "\r\n");
    } else {
      write(held);
    }
    if (!cut_) bodyBytes_ += held.size();
  }
  buffer_->reset();
  if (last && chunked_ && !head_) write("0\r\n\r\n");
  // A body shorter than promised counts as cut, so the connection is not used again while the
  // client still waits for the rest.
  if (last && promised_ && !head_ && bodyBytes_ != *promised_) cut_ = true;
  if (cut_) throw AnswerCut{};
}

void Response::fail(int status) {
  if (!committed_) {
    // What the buffer held is dropped, and a later finish() finds nothing to do.
    streaming_ = false;
    send(status);
    return;
  }
  // Half an answer must not pass for a whole one.
  cut_ = true;
}

// Has to be called for a streamed answer, since the destructor sends nothing. AnswerCut stops
// here; the caller learns of it from cut().
void Response::finish() {
  if (!streaming_ || finished_ || cut_) return;
  finished_ = true;
  try {
    flushBlock(true);
  } catch (const AnswerCut&) {
  }
}

}  // namespace wmserver
