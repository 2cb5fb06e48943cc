/*
 * Carries body bytes from the connection through the framing, then the content decoder, then the
 * form reader, into the upload. The layers are built only when the head or the boundary calls for
 * them, and each hands its output on by callback, with any refusing status passed back to feed.
 * Once the framing is complete, end checks the other layers and finishes the upload.
 */
#include "server/request_body.h"

#include <algorithm>

#include "server/file_name.h"

namespace wmserver {

// The callbacks capture this, so the object must stay at one address once built.
RequestBody::RequestBody(const RequestHead& head, const BodyLimits& limits, const std::string& boundary,
                         Upload& upload)
    : framing_(head.framing), left_(head.length), maxWire_(limits.maxBody), upload_(upload) {
  if (!head.contentCodings.empty())
    decoder_ = std::make_unique<ContentDecoder>(head.contentCodings, limits.maxRatio,
                                                [this](const char* d, size_t n) { return decoded(d, n); });
  if (!boundary.empty())
    form_ = std::make_unique<MultipartReader>(
        boundary, limits.fields,
        [this](const Fields& fields) {
          // The first part holds the document, whatever its name, as the
          // Tika server takes it.
          if (foundPart_) return false;
          // Set when the part's fields end, before any data, so a form with an empty file still
          // counts as having its part.
          foundPart_ = true;
          for (const auto& [k, v] : fields)
            if (equalsIgnoringCase(k, "Content-Disposition")) partFileName_ = fileNameOf(v);
          return true;
        },
        [this](uint64_t offset, const char* d, size_t n) {
          upload_.document(offset, d, n);
          return 0;
        });
  if (framing_ == Framing::chunked)
    chunked_ = std::make_unique<ChunkedDecoder>(limits.fields, [this](const char* d, size_t n) {
      wire_ += n;
      if (wire_ > maxWire_) return 413;
      return decoder_ ? decoder_->feed(d, n) : decoded(d, n);
    });
}

// A form is kept whole, and its first part marked as the document in it.
int RequestBody::decoded(const char* data, size_t size) {
  if (!form_) return upload_.appendDocument(data, size);
  // The bytes are stored before the form reader sees them, because it reports the document as
  // offsets into the body kept here.
  if (const int e = upload_.append(data, size); e != 0) return e;
  return form_->feed(data, size);
}

// The upload is finished only after the decoder and the form have both accepted their end; a form
// without any part gets 400.
int RequestBody::end() {
  done_ = true;
  if (decoder_)
    if (const int e = decoder_->finish(); e != 0) return e;
  if (form_) {
    if (const int e = form_->finish(); e != 0) return e;
    if (!foundPart_) return 400;
  }
  upload_.finish();
  return 0;
}

int RequestBody::feed(const char* bytes, size_t size, size_t& used) {
  used = 0;
  if (done_) return 0;
  if (chunked_) {
    if (const int e = chunked_->feed(bytes, size, used); e != 0) return e;
    return chunked_->done() ? end() : 0;
  }
  // With 10 bytes left and 25 given, used becomes 10 and the other 15 stay with the caller.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, size));
  used = n;
  left_ -= n;
  if (n > 0)
    if (const int e = decoder_ ? decoder_->feed(bytes, n) : decoded(bytes, n); e != 0) return e;
  // A body without framing (none, or a length of 0) ends at once.
  return left_ == 0 ? end() : 0;
}

}  // namespace wmserver
