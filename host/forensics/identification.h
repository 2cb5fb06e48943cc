// Whether a file is a WordMARC document, judged by its structure: the
// record chain from offset 0 and the format record where the word
// processor writes it. The filter's own open accepts any file in which an
// escape of type 2 turns up somewhere, so every front end asks here first.
//
// The rules, in the order they are applied:
// - a record is a length field (two bytes, big-endian, counting the whole
//   record), its data and a two-byte trailer; a length below 5 or above
//   1535 (a high byte above 5) is one no document holds;
// - records follow one another from offset 0 to the end of the file, or to
//   where zero bytes pad the file to its end (a length field of 0 after the
//   format record, and nothing but zeros from there: the filter reads them
//   as nothing, as a system that stores files in whole sectors leaves them);
// - one of the first kFormatRecordWithin records is the format record: its
//   data begins with ESC, a length byte and the type 2 (so it is 7 bytes
//   long at least: the filter reads a shorter record's escape on into the
//   bytes after it, and does not take it for the format record).
// The verdict:
// - document: the chain ends exactly at the end of the file, or where its
//   zero padding begins, and holds the format record;
// - damaged: the format record was seen, then the file ends inside a record
//   or a length field is impossible (the chain breaks);
// - not_wordmarc: anything else (empty, an impossible first length field,
//   a break or an end before any format record, no format record in the
//   first records).
//
// Identification needs only bytes, so it runs on a file, a memory buffer or
// a stream fed in parts; it stops reading once the verdict is settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/sources/document_source.h"

namespace wmhost {

enum class Verdict { document, damaged, not_wordmarc };

// What settled the verdict: the first record alone, or the chain walked.
enum class Basis { signature, structure };

// How a damaged document is damaged.
enum class Damage { none, cut_short, chain_breaks };

inline constexpr const char* kFormatName = "WordMARC";
inline constexpr const char* kMimeType = "application/x-wordmarc";
inline constexpr uint32_t kFormatRecordWithin = 16;

struct Identification {
  Verdict verdict = Verdict::not_wordmarc;
  Basis basis = Basis::signature;
  Damage damage = Damage::none;  // set for a damaged document
  // One line in plain words, to follow the verdict: "cut short: it ends
  // inside the record at offset 120".
  std::string evidence;
  // Where the chain ends: the end of the file for a document (its padding
  // included), else the offset of the record that is cut short or whose
  // length field breaks it.
  uint64_t offset = 0;
  uint64_t paddingBytes = 0;             // zero bytes after the chain, to the end of the file
  uint64_t goodRecords = 0;              // whole records before `offset`
  std::optional<uint64_t> formatRecord;  // offset of its length field
  uint64_t bytesRead = 0;                // how much of the file was looked at
};

// "WordMARC document", "WordMARC document, damaged", "not a WordMARC document".
const char* verdictName(Verdict v);
// "document", "damaged", "not_wordmarc": for machine-readable reports.
const char* verdictKey(Verdict v);
// The verdict of a file that cannot be read, in the same reports.
inline constexpr const char* kUnidentified = "error";
const char* basisKey(Basis b);
const char* damageKey(Damage d);  // "none", "cut_short", "chain_breaks"

// Identification fed with a file's bytes in order, in parts of any size.
class Identifier {
 public:
  // Takes the next part; answers false once the verdict no longer depends
  // on what follows (the rest need not be fed).
  bool feed(std::span<const uint8_t> part);
  // The verdict, the file having ended after the bytes fed (or earlier,
  // when feed answered false).
  Identification finish() const;
  // Its format record has been seen: the verdict is document or damaged
  // whatever follows.
  bool wordMarc() const { return result_.formatRecord.has_value(); }

 private:
  enum class Phase { lengthHigh, lengthLow, data, padding, settled };
  void settle(Verdict v, Basis b, std::string evidence);
  void startRecord(uint32_t low);
  void endRecord();
  void breakChain(const std::string& field);  // settles a damaged document

  Phase phase_ = Phase::lengthHigh;
  uint64_t pos_ = 0;          // offset of the next byte
  uint64_t recordStart_ = 0;  // offset of the current record's length field
  uint32_t high_ = 0;
  uint32_t remaining_ = 0;  // bytes of the current record not yet taken, trailer included
  uint32_t dataBytes_ = 0;
  // An escape's head: ESC, its length byte and its type.
  static constexpr uint32_t kEscapeHead = 3;
  uint32_t dataSeen_ = 0;  // of its first kEscapeHead data bytes, how many were looked at
  uint8_t head_[kEscapeHead] = {};
  Identification result_;
};

Identification identify(std::span<const uint8_t> file);

// Reads the file at `path` as far as the verdict needs; nullopt and `error`
// ("not found", "not readable (...)") when it cannot be read or is no
// regular file (a FIFO, a device or a socket is never opened).
std::optional<Identification> identifyFile(const std::string& path, std::string& error);

// Whether the file at `path` is a WordMARC document, whole or damaged,
// read only as far as that needs (up to its format record, for a document:
// a viewer that reads it anyway need not walk its chain first). nullopt
// and `error` as identifyFile; a file that is none has its identification
// in `none`.
std::optional<bool> isWordMarcFile(const std::string& path, std::string& error, Identification& none);

// The identification of any source (a file, bytes, a caller's file
// object); nullopt and `error` when it cannot be read.
std::optional<Identification> identifySource(const DocumentSource& source, std::string& error);

// "not a WordMARC document (why)": what the tools say of a file they refuse.
std::string verdictLine(const Identification& id);

}  // namespace wmhost
