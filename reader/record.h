// The record layer: length-prefixed records, their trailers, and the escape
// byte. Its only state is recRemain, which lives in the state block so that
// a read resumed in the middle of a record goes on with that record.
#pragma once

#include <algorithm>
#include <cstdint>

#include "filter/instance.h"
#include "format/codes.h"
#include "io/char_file.h"

namespace wmf {

inline constexpr int16_t kEndOfData = -1;
inline constexpr int16_t kEscape = wmformat::kEscape;
inline constexpr int16_t kMaxLengthHighByte = wmformat::kMaxLengthHighByte;

// The next data byte of the current record, or -1. The call that takes a
// record's last data byte also swallows its two-byte trailer.
[[gnu::always_inline]] inline int16_t mygetc(VwCharFile* cf, VwProc* proc) {
  const int16_t b = vxgetc(cf);
  const auto remain = static_cast<int16_t>(proc->save.recRemain - 1);
  proc->save.recRemain = remain;
  if (remain > 2) [[likely]]
    return b;
  const int16_t trailer1 = vxgetc(cf);
  const int16_t trailer2 = vxgetc(cf);
  if (trailer1 == kEndOfData || trailer2 == kEndOfData) return kEndOfData;
  proc->save.recRemain = 0;
  return b;
}

// The next token: a data byte other than 27, 27 for an escape sequence
// (its length and type stored), or -1. Reads a length field first when the
// previous record is used up.
[[gnu::always_inline]] inline int16_t get_wm_token(VwCharFile* cf, int16_t* type, int16_t* length,
                                                   VwProc* proc) {
  if (proc->save.recRemain == 0) {
    int16_t high = vxgetc(cf);
    if (high > kMaxLengthHighByte) high = 0;
    if (high == kEndOfData) return kEndOfData;
    proc->save.recRemain = static_cast<int16_t>(high * 256);
    const int16_t low = vxgetc(cf);
    if (low == kEndOfData) return kEndOfData;
    proc->save.recRemain = static_cast<int16_t>(proc->save.recRemain + low - 2);
  }
  const int16_t token = mygetc(cf, proc);
  if (token != kEscape) return token;  // -1 included
  *length = mygetc(cf, proc);
  *type = mygetc(cf, proc);
  return kEscape;
}

// After a token: when it took its record's last data byte, the tab count of
// the line starts again.
inline void check_end_record(VwProc* proc) {
  if (proc->save.recRemain == 0) proc->save.tabIndex = 0;
}

// Drops the rest of the current record, trailer included. Past the end of
// the data the bytes it would still drop read as -1 and change nothing, so
// it stops asking the host for them.
inline void skip_record(VwCharFile* cf, VwProc* proc) {
  for (int16_t i = proc->save.recRemain; i > 0; --i) {
    if (vxgetc(cf) == kEndOfData) break;
  }
  proc->save.recRemain = 0;
}

// The data bytes of the current record that can be taken with neither a
// refill nor the trailer: the record goes on after the last of them, and
// all lie in the buffer. Taking them one by one with mygetc and taking them
// at once with take_plain_data leave the same state.
struct PlainData {
  const uint8_t* first;  // valid while count > 0
  int32_t count;         // 0 or less: none
};

inline PlainData plain_data(const VwCharFile* cf, const VwProc* proc) {
  return {buffered_bytes(cf), std::min<int32_t>(bytes_buffered(cf), proc->save.recRemain - 3)};
}

// Takes `count` bytes of plain_data (at most its count).
inline void take_plain_data(VwCharFile* cf, VwProc* proc, int32_t count) {
  take_buffered(cf, count);
  proc->save.recRemain = static_cast<int16_t>(proc->save.recRemain - count);
}

// Past the end of the data every mygetc returns -1 and lowers recRemain by
// one, trailer or not: `count` more of them leave this state.
inline void take_past_end(VwProc* proc, int32_t count) {
  proc->save.recRemain = static_cast<int16_t>(proc->save.recRemain - count);
}

// A byte of an escape's parameters or of the format record: mygetc's, but
// once the data has ended, no more host calls for it (the escape or the
// record is read to its end from -1 bytes, as it would be with them).
[[gnu::always_inline]] inline int16_t param_byte(VwCharFile* cf, VwProc* proc) {
  if (at_end_of_data(cf)) [[unlikely]] {
    take_past_end(proc, 1);
    return kEndOfData;
  }
  return mygetc(cf, proc);
}

// Takes `count` data bytes and drops them (none when count is 0 or less).
// Once the data has ended it asks the host for no more of them.
inline void skip_bytes(VwCharFile* cf, VwProc* proc, int32_t count) {
  if (count > 0 && count <= plain_data(cf, proc).count) {
    take_plain_data(cf, proc, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (at_end_of_data(cf)) {
      take_past_end(proc, count - i);
      return;
    }
    mygetc(cf, proc);
  }
}

// Where a token's parameter bytes come from. Each handler is written once
// over either source, and takes the same bytes from both.

// Through the record layer: any byte, wherever it lies.
struct RecordBytes {
  VwCharFile* cf;
  VwProc* proc;
  static constexpr bool kThroughRecords = true;
  static constexpr bool has(int32_t /*count*/) { return true; }
  static constexpr bool holds_rest_of_record() { return true; }
  int16_t byte() { return param_byte(cf, proc); }
  void skip(int32_t count) { skip_bytes(cf, proc, count); }
  void skip_rest_of_record() { skip_record(cf, proc); }
  void end_check() { check_end_record(proc); }
};

// Straight from the buffer, as offsets from `base`: the token loop's fast
// path, which hands a token over to the record layer (has answers false)
// when it takes a byte past `limit`. Bytes before `limit` are data bytes of
// the current record that need no refill; when the record's trailer lies
// in the buffer too, `limit` is `dataEnd`, just past its last data byte,
// and taking that byte takes the trailer with it, as mygetc does.
struct BufferBytes {
  const uint8_t* base;
  int32_t at;         // the next byte
  int32_t limit;      // the first byte that cannot be taken here
  int32_t dataEnd;    // just past the record's last data byte; -1 when its trailer is not held
  int32_t recordEnd;  // just past the trailer
  VwProc* proc;
  static constexpr bool kThroughRecords = false;
  bool has(int32_t count) const { return at + count <= limit; }
  // The rest of the record, trailer included, can be dropped here.
  bool holds_rest_of_record() const { return dataEnd >= 0 && at <= dataEnd; }
  int16_t byte() { return base[at++]; }
  uint8_t peek() const { return base[at]; }
  void skip(int32_t count) {
    if (count > 0) at += count;
  }
  void skip_rest_of_record() { at = recordEnd; }
  void end_check() {
    if (at == dataEnd) proc->save.tabIndex = 0;
  }
};

}  // namespace wmf
