// The character file's refill, position and seek, and its creation and
// release.
#include "io/char_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using wmf::kCharBufferSize;

namespace {
// One past the last position a 32-bit offset can name.
constexpr uint64_t kPositionLimit = uint64_t{1} << 32;
}  // namespace

extern "C" {

VwCharFile* VwBlockToChar(VwBlockFile* file) {
  auto* cf = static_cast<VwCharFile*>(std::malloc(sizeof(VwCharFile)));
  if (cf == nullptr) return nullptr;
  cf->cnt = 0;
  cf->bufLen = 0;
  cf->bufPos = 0;
  cf->next = cf->buf;
  cf->block = file;
  cf->keptPos = 0;
  cf->keptLen = 0;
  cf->keptAhead = 0;
  cf->memo.valid = 0;
  return cf;
}

VwBlockFile* VwCharToBlock(VwCharFile* cf) {
  VwBlockFile* file = cf->block;
  std::free(cf);
  return file;
}

int16_t vxfilbuf(VwCharFile* cf) {
  // Positions are 32-bit: the byte at 2^32 has none, so the data ends there,
  // with no host call. The last buffer stays, so that a step back into it is
  // still served from it.
  const uint64_t refillAt = uint64_t{cf->bufPos} + cf->bufLen;
  if (refillAt >= kPositionLimit) {
    cf->keptAhead = 0;
    cf->cnt = -1;
    return -1;
  }
  // A look-ahead that went back has the next block already: the two change
  // places, so that a look-ahead from here can go back without a host read
  // either.
  if (wmf::next_block_kept(cf)) {
    wmf::swap_with_kept(cf, cf->keptPos, 0);
    cf->cnt = static_cast<int16_t>(cf->cnt - 1);
    return *cf->next++;
  }
  // A block a look-ahead read stays kept: a later look-ahead may go on in it.
  cf->bufPos += cf->bufLen;

  // The host file may have been moved since the last read (a whence-2 seek
  // served from the buffer moves it), so put it where the buffer continues.
  VwBlockFile* block = cf->block;
  uint32_t hostPos = 0;
  if (block->tell(block, &hostPos) != 0 || hostPos != cf->bufPos) block->seek(block, 0, cf->bufPos);

  // A buffer never reaches past 2^32: its last bytes would have no position.
  const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(kCharBufferSize, kPositionLimit - cf->bufPos));
  uint32_t got = 0;
  if (block->read(block, cf->buf, wanted, &got) != 0) got = 0;
  if (got > wanted) got = wanted;  // a host that overstates
  cf->bufLen = got;

  if (got == 0) {
    // Hold cnt at -1: further fetches keep reaching the refill, and the
    // position stays one past the end however often they come.
    cf->cnt = -1;
    return -1;
  }
  cf->cnt = static_cast<int16_t>(got - 1);
  cf->next = cf->buf + 1;
  return cf->buf[0];
}

uint32_t VwCharTell(VwCharFile* cf) {
  // Past the end of a file that reaches 2^32 the position has no 32-bit
  // value: it stays at the last one rather than wrap to the start.
  const int64_t pos = int64_t{cf->bufPos} + cf->bufLen - cf->cnt;
  return pos < static_cast<int64_t>(kPositionLimit) ? static_cast<uint32_t>(pos) : 0xFFFFFFFFu;
}

int32_t VwCharSeek(VwCharFile* cf, uint32_t pos, int16_t whence) {
  cf->keptAhead = 0;  // reading no longer goes on where the look-ahead went
  VwBlockFile* block = cf->block;
  if (whence == 1) {
    pos += VwCharTell(cf);
  } else if (whence == 2) {
    if (block->seek(block, 2, pos) != 0) return -1;
    if (block->tell(block, &pos) != 0) return -1;
  }

  if (pos >= cf->bufPos && pos - cf->bufPos < cf->bufLen) {
    const uint32_t offset = pos - cf->bufPos;
    cf->cnt = static_cast<int16_t>(cf->bufLen - offset);
    cf->next = cf->buf + offset;
    return 0;
  }

  cf->bufLen = 0;
  cf->cnt = 0;
  const int32_t status = block->seek(block, 0, pos);
  cf->bufPos = pos;
  return status != 0 ? -1 : 0;
}

VwCharFile* VwCharBlockOpen(VwCharFile* parent, const char* path, uint16_t flags) {
  VwBlockFile* opened = VwBlockOpen(parent->block, path, flags);
  if (opened == VW_BAD_BLOCK_FILE) return VW_BAD_CHAR_FILE;
  VwCharFile* cf = VwBlockToChar(opened);
  if (cf == nullptr) {
    VwBlockClose(opened);  // we opened it, so it is ours to close
    return VW_BAD_CHAR_FILE;
  }
  return cf;
}

int32_t VwCharBlockClose(VwCharFile* cf) {
  VwBlockClose(VwCharToBlock(cf));
  return 0;
}

}  // extern "C"
