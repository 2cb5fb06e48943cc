// What the server makes of one uploaded file: its structural identification
// and, for a WordMARC document, its text, its XHTML and its metadata, as the
// Tika server's clients expect them. The bytes are the upload's own (memory
// or its spool file): no name in the request reaches the file system.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/forensics/identification.h"
#include "host/session/loader.h"
#include "server/upload.h"

namespace wmserver {

// The metadata of one file, in the order it is written out.
struct Metadata {
  std::vector<std::pair<std::string, std::string>> fields;
  void add(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
  const std::string* find(const std::string& key) const;
};

enum class Content { none, text, html };

struct Extraction {
  wmhost::Identification id;
  bool isDocument = false;  // a document or a damaged one
  Metadata meta;
  std::string failure;  // "" or why the document could not be read
};

// The MIME type the structural identification gives the bytes.
std::string detectType(const Upload& upload);

// Identifies and, if it is WordMARC, reads the document once for its
// metadata. `resourceName` is the client's name for the file ("" when it gave
// none).
Extraction extract(const wmhost::FilterLibrary& lib, const Upload& upload, const std::string& resourceName);

// Writes the document's text or XHTML to `out` as it is read, so an answer
// never holds the whole of it; "" or why it could not be read.
std::string writeContent(const wmhost::FilterLibrary& lib, const Upload& upload, Content content,
                         const std::string& resourceName, std::ostream& out);

// An output stream that writes what it is given into `out` as the inside of
// a JSON string.
class JsonStringStream : public std::ostream {
 public:
  explicit JsonStringStream(std::ostream& target);

 private:
  class Escaper : public std::streambuf {
   public:
    explicit Escaper(std::ostream& out) : out_(out) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;

   private:
    std::ostream& out_;
  };
  Escaper escaper_;
};

// The file name a Content-Disposition header gives, "" when none: a quoted
// or bare filename, and the Python bytes form filename=b'letter.wm' that one
// client sends. The name is only ever echoed as metadata.
std::string fileNameOf(const std::string& contentDisposition);

}  // namespace wmserver
