// A request's body as it arrives, through every layer to its upload: the
// framing (Content-Length or chunked), the content codings, and for a
// form the multipart part that holds the file. The bytes on the wire are
// bounded as the decoded ones are, so a body of parts nobody wants is
// refused too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/chunked_decoder.h"
#include "server/content_decoding.h"
#include "server/multipart_reader.h"
#include "server/request_head.h"
#include "server/upload.h"

namespace wmserver {

struct BodyLimits {
  HeadLimits fields;  // trailers and a form part's fields
  uint64_t maxBody;
  uint64_t maxRatio;
};

class RequestBody {
 public:
  // `boundary` is "" for a body that is the file itself.
  RequestBody(const RequestHead& head, const BodyLimits& limits, const std::string& boundary, Upload& upload);

  // Takes bytes from the connection; `used` says how many were the body's
  // (the rest belong to the next request). 0, or the status that refuses
  // the request.
  int feed(const char* bytes, size_t size, size_t& used);
  bool done() const { return done_; }
  // The name the form part gave its file, once done.
  const std::optional<std::string>& partFileName() const { return partFileName_; }
  bool foundPart() const { return foundPart_; }

 private:
  int decoded(const char* data, size_t size);
  int end();

  Framing framing_;
  uint64_t left_ = 0;  // of a Content-Length body
  uint64_t wire_ = 0;
  uint64_t maxWire_;
  Upload& upload_;
  std::unique_ptr<ChunkedDecoder> chunked_;
  std::unique_ptr<ContentDecoder> decoder_;
  std::unique_ptr<MultipartReader> form_;
  std::optional<std::string> partFileName_;
  bool foundPart_ = false;
  bool done_ = false;
};

}  // namespace wmserver
