/*
 * Walks a file's chain of length-prefixed records with a state machine that takes the bytes in
 * parts of any size, and turns the point where the walk stops into a verdict with its evidence.
 * Feeding moves from length field to data and back, and settles early on an impossible length, on
 * too many records without a format record, or on padding that is not all zeros. Finishing judges
 * the state the last byte left, so it comes after all feeding. The functions at the end differ in
 * where the bytes come from and how soon they stop.
 */
#include "host/forensics/identification.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "format/codes.h"
#include "host/sources/open_failure.h"

namespace wmhost {
namespace {

using wmformat::kEscape;
using wmformat::kLongestRecord;
using wmformat::kShortestRecord;

// Expects a length already found impossible: whatever is not above the longest record is worded as
// too short. A high byte of 6 and a low byte of 0 give 1536, one more than the 1535 a record can
// hold.
std::string lengthProblem(uint32_t length) {
  if (length > kLongestRecord)
    return std::to_string(length) + ", more than the " + std::to_string(kLongestRecord) +
           " bytes a record can hold";
  return std::to_string(length) + ", less than the " + std::to_string(kShortestRecord) +
         " bytes of the shortest record";
}

std::string records(uint64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

}  // namespace

// An unlisted value leaves the switch and gets the same answer as not_wordmarc, so a new
// enumerator needs a case here and in verdictKey.
const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::document: return "WordMARC document";
    case Verdict::damaged: return "WordMARC document, damaged";
    case Verdict::not_wordmarc: break;
  }
  return "not a WordMARC document";
}

const char* verdictKey(Verdict v) {
  switch (v) {
    case Verdict::document: return "document";
    case Verdict::damaged: return "damaged";
    case Verdict::not_wordmarc: break;
  }
  return "not_wordmarc";
}

const char* basisKey(Basis b) { return b == Basis::signature ? "signature" : "structure"; }

const char* damageKey(Damage d) {
  switch (d) {
    case Damage::cut_short: return "cut_short";
    case Damage::chain_breaks: return "chain_breaks";
    case Damage::none: break;
  }
  return "none";
}

// The offset comes from recordStart_, so a caller that wants another place reported must move
// recordStart_ first, as endRecord does. bytesRead is not set here; feed fills it in on its way
// out.
void Identifier::settle(Verdict v, Basis b, std::string evidence) {
  phase_ = Phase::settled;
  result_.verdict = v;
  result_.basis = b;
  result_.evidence = std::move(evidence);
  result_.offset = recordStart_;
}

// Called with the low byte once high_ holds the other half. A length of 0 means padding only after
// the format record; before it, 0 is just a length below the shortest.
void Identifier::startRecord(uint32_t low) {
  const uint32_t length = high_ * 256 + low;
  if (length == 0 && result_.formatRecord) {
    // Padding, if only zeros follow to the end of the file.
    phase_ = Phase::padding;
    return;
  }
  if (high_ > wmformat::kMaxLengthHighByte || length < kShortestRecord) {
    const std::string field = "the length field there reads " + lengthProblem(length);
    if (result_.formatRecord) {
      breakChain(field);
    } else if (result_.goodRecords == 0) {
      settle(Verdict::not_wordmarc, Basis::signature,
             "it does not begin with a record: its first length field reads " + lengthProblem(length));
    } else {
      settle(Verdict::not_wordmarc, Basis::structure,
             "the record chain breaks at offset " + std::to_string(recordStart_) + " after " +
                 records(result_.goodRecords) + ", before any format record: " + field);
    }
    return;
  }
  // The length counts the whole record, and its own two bytes are already taken. A length of 7
  // leaves 5 bytes to take, 3 of them data and 2 trailer.
  remaining_ = length - wmformat::kLengthFieldBytes;
  dataBytes_ = length - wmformat::kRecordOverhead;
  dataSeen_ = 0;
  phase_ = Phase::data;
}

// Both callers leave recordStart_ at the offending length field, so non-zero padding is reported
// at the place where the padding began, while the evidence names the byte that spoiled it.
void Identifier::breakChain(const std::string& field) {
  result_.damage = Damage::chain_breaks;
  settle(Verdict::damaged, Basis::structure,
         "the record chain breaks at offset " + std::to_string(recordStart_) + " after " +
             records(result_.goodRecords) + ": " + field);
}

void Identifier::endRecord() {
  ++result_.goodRecords;
  phase_ = Phase::lengthHigh;
  // The format record may be the sixteenth but no later. recordStart_ moves to the end of that
  // record first, so the offset settled on lies after all the records counted as good.
  if (!result_.formatRecord && result_.goodRecords >= kFormatRecordWithin) {
    recordStart_ = pos_;
    settle(Verdict::not_wordmarc, Basis::structure,
           "none of its first " + records(kFormatRecordWithin) + " is a format record");
  }
}

// All progress lives in the members, so a part may end anywhere, even between the two bytes of a
// length field. Bytes after the settling one are neither taken nor counted in bytesRead.
bool Identifier::feed(std::span<const uint8_t> part) {
  size_t i = 0;
  const size_t n = part.size();
  while (i < n && phase_ != Phase::settled) {
    switch (phase_) {
      case Phase::lengthHigh:
        recordStart_ = pos_;
        high_ = part[i++];
        ++pos_;
        phase_ = Phase::lengthLow;
        break;
      case Phase::lengthLow:
        ++pos_;
        startRecord(part[i++]);
        break;
      case Phase::data: {
        // Only a record's first data bytes, an escape's head, can make it
        // the format record; the rest of the record is stepped over.
        const uint32_t toLook = result_.formatRecord ? 0 : std::min<uint32_t>(kEscapeHead, dataBytes_);
        // A 5-byte record has one data byte, so only that one is looked at and its trailer never
        // passes for an escape's type. The trailer always remains after this branch, so a record
        // ends only through the skipping one.
        if (dataSeen_ < toLook) {
          head_[dataSeen_++] = part[i++];
          ++pos_;
          --remaining_;
          if (dataSeen_ == kEscapeHead && head_[0] == kEscape && head_[2] == wmformat::kEscFormatRecord)
            result_.formatRecord = recordStart_;
        } else {
          // Neither bound is 0 here, so each pass moves on; a record longer than the part is
          // resumed in the next feed.
          const auto take = static_cast<uint32_t>(std::min<size_t>(remaining_, n - i));
          i += take;
          pos_ += take;
          remaining_ -= take;
        }
        if (remaining_ == 0) endRecord();
        break;
      }
      case Phase::padding: {
        const uint8_t* const end = part.data() + n;
        const uint8_t* const nonZero = std::find_if(part.data() + i, end, [](uint8_t b) { return b != 0; });
        pos_ += static_cast<uint64_t>(nonZero - (part.data() + i));
        i = static_cast<size_t>(nonZero - part.data());
        if (nonZero != end) {
          const uint64_t at = pos_++;  // the byte that settles it is read
          ++i;
          breakChain("the length field there reads 0, and byte " + std::to_string(*nonZero) + " at offset " +
                     std::to_string(at) + " is not zero padding");
        }
        break;
      }
      case Phase::settled: break;
    }
  }
  result_.bytesRead = pos_;
  return phase_ != Phase::settled;
}

// Changes nothing in the identifier. The copy starts as not_wordmarc unless already settled, so
// the branches below that find no format record set only the evidence.
Identification Identifier::finish() const {
  if (phase_ == Phase::settled) return result_;
  Identification r = result_;
  // Waiting for a high byte means the last record is complete and the chain ends at pos_; in any
  // other phase a record has been started and its own offset is the one to report.
  r.offset = phase_ == Phase::lengthHigh ? pos_ : recordStart_;
  r.basis = r.goodRecords == 0 ? Basis::signature : Basis::structure;
  // (One zero byte alone is not: it may be the first of a length field cut
  // short.)
  if (phase_ == Phase::padding) {
    r.verdict = Verdict::document;
    r.basis = Basis::structure;
    r.offset = pos_;
    // recordStart_ still marks the zero length field, whose two bytes count as padding: records
    // ending at offset 1000 in a file of 1024 bytes give 24.
    r.paddingBytes = pos_ - recordStart_;
    r.evidence = "its " + records(r.goodRecords) + " end at offset " + std::to_string(recordStart_) +
                 ", zero bytes pad the " + std::to_string(r.paddingBytes) +
                 " after them to the end of the file" + ", the format record at offset " +
                 std::to_string(*r.formatRecord);
    return r;
  }
  if (phase_ == Phase::lengthHigh) {
    if (pos_ == 0) {
      r.evidence = "the file is empty";
    } else if (r.formatRecord) {
      r.verdict = Verdict::document;
      r.basis = Basis::structure;
      r.evidence = "its " + records(r.goodRecords) + (r.goodRecords == 1 ? " reaches" : " reach") +
                   " exactly to the end of the file, the format record at offset " +
                   std::to_string(*r.formatRecord);
    } else {
      r.evidence = r.goodRecords == 1 ? "its one record is not a format record"
                                      : "none of its " + records(r.goodRecords) + " is a format record";
    }
    return r;
  }
  // Here the file ended after one byte of a length field or inside a record's data or trailer. The
  // format record itself may be the one cut, with no good records before it, so the basis is set
  // again.
  if (r.formatRecord) {
    r.verdict = Verdict::damaged;
    r.damage = Damage::cut_short;
    r.basis = Basis::structure;
    r.evidence = "cut short: it ends inside the record at offset " + std::to_string(recordStart_);
  } else {
    r.evidence =
        "it ends inside the record at offset " + std::to_string(recordStart_) + ", before any format record";
  }
  return r;
}

Identification identify(std::span<const uint8_t> file) {
  Identifier id;
  // The answer can be ignored: finish gives the right verdict whether feed settled or ran out of
  // bytes.
  id.feed(file);
  return id.finish();
}

namespace {

// identifyFile's reading; with `untilWordMarc` it stops once the format
// record is seen, and the answer's verdict is then not yet settled.
std::optional<Identification> readIdentification(const std::string& path, std::string& error,
                                                 bool untilWordMarc) {
  // Only a regular file is read: opening a FIFO waits for a writer, and a
  // device may never end.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() != fs::file_type::regular) {
    if (st.type() == fs::file_type::directory) {
      error = openFailure(EISDIR);
    } else if (ec || !fs::exists(st)) {
      // Saved before symlink_status below overwrites ec. A missing path that is itself a symbolic
      // link is reported as a link to nothing.
      const int err = ec ? ec.value() : ENOENT;
      error =
          err == ENOENT && fs::is_symlink(fs::symlink_status(path, ec)) ? kLinkToNothing : openFailure(err);
    } else if (st.type() == fs::file_type::fifo) {
      error = kFifoRefused;
    } else if (st.type() == fs::file_type::socket) {
      error = kSocketRefused;
    } else if (st.type() == fs::file_type::block || st.type() == fs::file_type::character) {
      error = kDeviceRefused;
    } else {
      error = kNotRegularRefused;
    }
    return std::nullopt;
  }
  // Cleared so that a read failure that leaves errno at 0 is reported as EIO rather than with a
  // stale code.
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    error = openFailure(errno);
    return std::nullopt;
  }
  // Without a stdio buffer, the size of each fread governs how much is read ahead of the verdict.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  // Most files are settled by their first bytes: read little first.
  std::vector<uint8_t> buffer(4096);
  Identifier id;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (got == 0) {
      if (std::ferror(f.get()) != 0) {
        error = openFailure(errno != 0 ? errno : EIO);
        return std::nullopt;
      }
      break;
    }
    // Stopping at the format record can leave the identifier in the middle of a record, and finish
    // then calls the file cut short although more bytes follow.
    if (!id.feed({buffer.data(), got}) || (untilWordMarc && id.wordMarc())) break;
    if (buffer.size() < 65536) buffer.resize(65536);
  }
  return id.finish();
}

}  // namespace

std::optional<Identification> identifyFile(const std::string& path, std::string& error) {
  return readIdentification(path, error, false);
}

std::optional<bool> isWordMarcFile(const std::string& path, std::string& error, Identification& none) {
  std::optional<Identification> id = readIdentification(path, error, true);
  if (!id) return std::nullopt;
  // Only the presence of the format record is used, since the verdict may come from a walk stopped
  // early. Without one, the reading went on until it settled or the file ended, so `none` gets a
  // complete answer.
  if (id->formatRecord) return true;
  none = std::move(*id);
  return false;
}

std::optional<Identification> identifySource(const DocumentSource& source, std::string& error) {
  std::unique_ptr<SourceFile> file = source.open(error);
  if (!file) return std::nullopt;
  VwBlockFile* block = file->block();
  Identifier identifier;
  std::vector<uint8_t> part(size_t{1} << 16);
  for (;;) {
    uint32_t got = 0;
    if (block->read(block, part.data(), static_cast<uint32_t>(part.size()), &got) != 0) {
      error = readError(file->lastError());
      return std::nullopt;
    }
    // A read of no bytes is the end of the source; a failure has already been returned through the
    // read's own result.
    if (got == 0 || !identifier.feed({part.data(), got})) break;
  }
  return identifier.finish();
}

std::string verdictLine(const Identification& id) {
  return std::string(verdictName(id.verdict)) + " (" + id.evidence + ")";
}

}  // namespace wmhost
