// The checks a host makes before it trusts a filter's entry-point table, and
// the information queries wmview info shows. Shared by a loaded library and
// one linked into the program.
#include <cstdio>
#include <cstring>

#include "host/session/loader.h"

namespace wmhost {
namespace {

// A query the filter does not answer with exactly 1 yields 0, so a caller cannot tell a refusal
// from a real 0. In bind an unanswered identity count therefore fails the lower bound, and in info
// it leaves the identity list empty.
uint16_t infoU16(FilterLibrary::GetInfoFn getInfo, uint16_t id) {
  uint16_t value = 0;
  if (getInfo(&value, id, nullptr) != 1) return 0;
  return value;
}

}  // namespace

// Queries and identity come first, the routine table last, so a library that fails an earlier
// check never has its VwGetRtns called. Each refusal sets the error and drops the half-built
// object. The dlopen handle is not held here: bindOpened attaches it after success.
std::unique_ptr<FilterLibrary> FilterLibrary::bind(const std::string& path, GetRtnsFn getRtns,
                                                   GetInfoFn getInfo, const VwOverlayIdEntry* identity,
                                                   std::string& error) {
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<FilterLibrary> lib(new FilterLibrary());
  lib->path_ = path;
  // bindOpened passes dlsym results on untested, so a missing export arrives here as null.
  if (getRtns == nullptr || getInfo == nullptr || identity == nullptr) {
    error = path + ": unreadable filter: it does not export VwGetRtns, VwGetInfo and VwWmOverlayId";
    return nullptr;
  }
  const uint16_t stateSize = infoU16(getInfo, VW_INFO_STATE_SIZE);
  const uint16_t tableOffset = infoU16(getInfo, VW_INFO_ROUTINE_TABLE);
  if (stateSize != VW_SAVE_DATA_BYTES || tableOffset != VW_ROUTINE_TABLE_OFFSET) {
    error = path + ": unreadable filter: it reports a state block of " + std::to_string(stateSize) +
            " bytes and a routine table at " + std::to_string(tableOffset) + " (expected " +
            std::to_string(VW_SAVE_DATA_BYTES) + " and " + std::to_string(VW_ROUTINE_TABLE_OFFSET) + ")";
    return nullptr;
  }
  const uint16_t ids = infoU16(getInfo, VW_INFO_IDENTITY_COUNT);
  const uint16_t firstId = infoU16(getInfo, VW_INFO_IDENTITIES);
  // The order matters: the || chain reaches entry 0 of the table only once the count is 1 to 16
  // and the first number matches. The comparison is bounded by the field's size, so a name without
  // a terminator is not read past its end.
  if (ids < 1 || ids > 16 || firstId != VW_FILTER_ID || identity[0].overlayId != VW_FILTER_ID ||
      std::strncmp(identity[0].typeName, VW_FILE_TYPE_NAME, sizeof identity[0].typeName) != 0) {
    error = path + ": unreadable filter: its identity is not that of the WordMARC filter (" +
            std::to_string(VW_FILTER_ID) + ", " VW_FILE_TYPE_NAME ")";
    return nullptr;
  }
  lib->identity_ = identity[0];
  // VwGetRtns returns nothing to test. The table starts zeroed, so a slot it leaves alone stays
  // null and is caught below.
  getRtns(&lib->rtns_, VW_RTNS_SLOTS);
  const VwRtns& r = lib->rtns_;
  // Session calls these slots without testing them, and info does the same with GetInfo. A host
  // call through a further slot needs its test added here.
  if (r.StreamOpen == nullptr || r.StreamSection == nullptr || r.StreamRead == nullptr ||
      r.StreamTell == nullptr || r.StreamSeek == nullptr || r.GetInfo == nullptr || r.GetData == nullptr ||
      r.SetData == nullptr || r.LocalUp == nullptr || r.LocalDown == nullptr || r.AllocProc == nullptr ||
      r.FreeProc == nullptr || r.SetUser == nullptr || r.SetSoRtn == nullptr || r.StreamClose == nullptr) {
    error = path + ": unreadable filter: VwGetRtns left entry points empty";
    return nullptr;
  }
  return lib;
}

// A query that gets no answer still yields a row, so the result keeps the table's length and
// order.
std::vector<InfoAnswer> FilterLibrary::info() const {
  struct Query {
    uint16_t id;
    const char* name;
    enum { U16, U16List, Text, U32 } kind;
  };
  static const Query kQueries[] = {
      {VW_INFO_STATE_SIZE, "state block size", Query::U16},
      {VW_INFO_ROUTINE_TABLE, "routine table offset", Query::U16},
      {VW_INFO_CONSTANT_3, "constant 3", Query::U16},
      {VW_INFO_CONSTANT_4, "constant 4", Query::U16},
      {VW_INFO_IDENTITY_TABLE_SIZE, "identity table size", Query::U16},
      {VW_INFO_IDENTITY_COUNT, "identity numbers", Query::U16},
      {VW_INFO_IDENTITIES, "identity", Query::U16List},
      {VW_INFO_BUILD_DATE, "build date", Query::Text},
      {VW_INFO_BUILD_TIME, "build time", Query::Text},
      {VW_INFO_CONSTANT_10, "constant 10", Query::U16},
      {VW_INFO_CONSTANT_11, "constant 11", Query::U16},
      {VW_INFO_MAGIC, "constant 12", Query::U32},
  };
  std::vector<InfoAnswer> answers;
  const uint16_t idCount = infoU16(rtns_.GetInfo, VW_INFO_IDENTITY_COUNT);
  for (const Query& q : kQueries) {
    // Room for the longest answer: the identity list or a 12-byte text.
    std::array<unsigned char, 64> buf{};
    std::string value;
    if (rtns_.GetInfo(buf.data(), q.id, nullptr) != 1) {
      value = "(no answer)";
    } else if (q.kind == Query::U16) {
      uint16_t v;
      std::memcpy(&v, buf.data(), sizeof v);
      value = std::to_string(v);
    } else if (q.kind == Query::U16List) {
      // The second bound keeps the reads inside the buffer whatever count is reported: 64 bytes
      // hold 32 numbers.
      for (uint16_t i = 0; i < idCount && i < buf.size() / 2; ++i) {
        uint16_t v;
        std::memcpy(&v, buf.data() + 2 * i, sizeof v);
        value += (i ? " " : "") + std::to_string(v);
      }
    } else if (q.kind == Query::Text) {
      // Ends the text inside the buffer even if the answer filled it.
      buf.back() = 0;
      value = reinterpret_cast<const char*>(buf.data());
    } else {
      uint32_t v;
      std::memcpy(&v, buf.data(), sizeof v);
      // Ten characters and the terminator take 11 of the 16 bytes; 42 prints as 0x0000002A.
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", v);
      value = hex;
    }
    answers.push_back({q.id, q.name, value});
  }
  return answers;
}

}  // namespace wmhost
