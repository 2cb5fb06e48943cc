// An allocator that fails the k-th allocation: every entry point that
// allocates reports its documented failure value for every k, and nothing
// it allocated is left behind.
//
// This executable defines malloc, calloc, realloc and free itself; the
// library takes its memory from them (an executable's definitions come
// first in symbol lookup) and they pass on to the allocator underneath.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "testkit/hostile_documents.h"
#include "wmfilter/wmfilter.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
// The sanitizer runtime's own entry points, when it is linked in: its
// malloc is a weak alias of these, which ours replaces.
void* __interceptor_malloc(size_t size) __attribute__((weak));
void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void* __interceptor_realloc(void* block, size_t size) __attribute__((weak));
void __interceptor_free(void* block) __attribute__((weak));
}

// The allocator runs before the sanitizer runtime has set itself up (which
// allocates while it starts): nothing in it may be instrumented.
#define WMF_NOT_INSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace {

// While armed, allocations are counted and the `failAt`-th fails; the live
// ones are kept in a fixed table, so that nothing here allocates.
struct Arming {
  bool armed = false;
  uint32_t count = 0;
  uint32_t failAt = 0;  // 0: none fails
  static constexpr int kSlots = 64;
  void* live[kSlots] = {};
  int liveCount = 0;
  bool overflow = false;
  int poison = -1;  // 0 to 255: malloc fills new blocks with this byte
};
Arming arming;

WMF_NOT_INSTRUMENTED void* underlyingMalloc(size_t size) {
  return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}
WMF_NOT_INSTRUMENTED void* underlyingCalloc(size_t count, size_t size) {
  return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
WMF_NOT_INSTRUMENTED void* underlyingRealloc(void* block, size_t size) {
  return __interceptor_realloc ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}
WMF_NOT_INSTRUMENTED void underlyingFree(void* block) {
  if (__interceptor_free)
    __interceptor_free(block);
  else
    __libc_free(block);
}

// Answers whether this allocation is to fail.
WMF_NOT_INSTRUMENTED bool failThisOne() {
  if (!arming.armed) return false;
  ++arming.count;
  return arming.count == arming.failAt;
}

WMF_NOT_INSTRUMENTED void noteLive(void* block) {
  if (!arming.armed || block == nullptr) return;
  for (void*& slot : arming.live) {
    if (slot == nullptr) {
      slot = block;
      ++arming.liveCount;
      return;
    }
  }
  arming.overflow = true;
}

WMF_NOT_INSTRUMENTED void noteFreed(void* block) {
  if (block == nullptr) return;
  for (void*& slot : arming.live) {
    if (slot == block) {
      slot = nullptr;
      --arming.liveCount;
      return;
    }
  }
}

}  // namespace

extern "C" {

WMF_NOT_INSTRUMENTED void* malloc(size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* block = underlyingMalloc(size);
  if (block != nullptr && arming.armed && arming.poison >= 0) std::memset(block, arming.poison, size);
  noteLive(block);
  return block;
}

WMF_NOT_INSTRUMENTED void* calloc(size_t count, size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* block = underlyingCalloc(count, size);
  noteLive(block);
  return block;
}

WMF_NOT_INSTRUMENTED void* realloc(void* block, size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* moved = underlyingRealloc(block, size);
  if (moved != nullptr) {
    noteFreed(block);
    noteLive(moved);
  }
  return moved;
}

WMF_NOT_INSTRUMENTED void free(void* block) noexcept {
  noteFreed(block);
  underlyingFree(block);
}

}  // extern "C"

namespace {

// A host file that allocates nothing: its open hands out a second static
// file and counts closes.
struct PlainFile {
  VwBlockFile base;
  int closes = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t pos = 0;
};
PlainFile parentFile;
PlainFile openedFile;
bool openSucceeds = true;

int32_t plainClose(VwBlockFile* file) {
  ++reinterpret_cast<PlainFile*>(file)->closes;
  return 0;
}
int32_t plainRead(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  PlainFile& f = *reinterpret_cast<PlainFile*>(file);
  uint32_t n = f.pos < f.size ? f.size - f.pos : 0;
  if (n > wanted) n = wanted;
  if (n > 0) std::memcpy(dest, f.data + f.pos, n);
  f.pos += n;
  *got = n;
  return 0;
}
int32_t plainSeek(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  PlainFile& f = *reinterpret_cast<PlainFile*>(file);
  f.pos = whence == 2 ? f.size + offset : offset;
  return 0;
}
int32_t plainTell(VwBlockFile* file, uint32_t* pos) {
  *pos = reinterpret_cast<PlainFile*>(file)->pos;
  return 0;
}
int32_t plainOpen(VwBlockFile** out, uint32_t, const void*, uint32_t) {
  if (!openSucceeds) return -1;
  *out = &openedFile.base;
  return 0;
}

void initFile(PlainFile& f, const wmwriter::Bytes* doc = nullptr) {
  f.base = VwBlockFile{plainClose, plainRead, nullptr, plainSeek, plainTell, nullptr, plainOpen};
  f.closes = 0;
  f.data = doc != nullptr ? doc->data() : nullptr;
  f.size = doc != nullptr ? static_cast<uint32_t>(doc->size()) : 0;
  f.pos = 0;
}

const wmwriter::Bytes& document() {
  static const wmwriter::Bytes doc = hostile::seedDocuments().front().bytes;
  return doc;
}

// Runs `op` armed to fail the k-th allocation (0: none), then `cleanUp`
// unarmed-for-counting but still tracking frees; answers the number of
// allocations `op` made.
template <typename Op, typename CleanUp>
uint32_t armedRun(uint32_t k, Op op, CleanUp cleanUp) {
  arming = Arming{};
  arming.failAt = k;
  arming.armed = true;
  op();
  const uint32_t made = arming.count;
  arming.failAt = 0;
  cleanUp();
  arming.armed = false;
  return made;
}

int32_t soSection(int32_t, uint32_t, uint32_t user2) {
  ++*reinterpret_cast<int*>(static_cast<uintptr_t>(user2));
  return 0;
}

// Answers whether the allocator here is the one the library calls (under
// valgrind, for one, valgrind's replaces it).
bool interposed() {
  arming = Arming{};
  arming.failAt = 1;
  arming.armed = true;
  void* block = SUAlloc(16, nullptr);
  arming.armed = false;
  if (block == nullptr) return true;
  free(block);
  return false;
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!interposed()) GTEST_SKIP() << "malloc is not interposed in this process";
    initFile(parentFile, &document());
    initFile(openedFile);
    openSucceeds = true;
  }
  void expectNothingLeft(const char* what, uint32_t k) {
    EXPECT_FALSE(arming.overflow) << what;
    EXPECT_EQ(arming.liveCount, 0) << what << " leaks with allocation " << k << " failing";
  }
};

TEST_F(AllocationFailure, AllocProcAnswersNull) {
  VwProc* proc = nullptr;
  const uint32_t made = armedRun(
      0, [&] { proc = VwAllocProc(); }, [&] { VwFreeProc(proc); });
  ASSERT_NE(proc, nullptr);
  ASSERT_GE(made, 1u);
  expectNothingLeft("VwAllocProc", 0);
  for (uint32_t k = 1; k <= made; ++k) {
    armedRun(
        k, [&] { proc = VwAllocProc(); }, [&] { VwFreeProc(proc); });
    EXPECT_EQ(proc, nullptr) << "allocation " << k << " failing";
    expectNothingLeft("VwAllocProc", k);
  }
}

// VwLocalUp stores null for the character file and still points every
// routine slot at SODummy: a routine registered before is not called.
TEST_F(AllocationFailure, LocalUpStoresNullAndResetsTheSlots) {
  VwProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  VwCharFile* cf = nullptr;
  const uint32_t made = armedRun(
      0, [&] { VwLocalUp(&parentFile.base, &cf, proc); },
      [&] {
        VwBlockFile* back = nullptr;
        VwLocalDown(cf, &back, proc);
      });
  ASSERT_GE(made, 1u);
  expectNothingLeft("VwLocalUp", 0);
  for (uint32_t k = 1; k <= made; ++k) {
    int sectionCalls = 0;
    VwSetSoRtn(VW_SO_SECTION, reinterpret_cast<VwSoRtn>(soSection), proc);
    VwSetUser(0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sectionCalls)), proc);
    cf = reinterpret_cast<VwCharFile*>(&parentFile);  // must be overwritten
    armedRun(
        k, [&] { VwLocalUp(&parentFile.base, &cf, proc); }, [] {});
    EXPECT_EQ(cf, nullptr) << "allocation " << k << " failing";
    expectNothingLeft("VwLocalUp", k);
    VwStreamSection(nullptr, proc);
    EXPECT_EQ(sectionCalls, 0) << "a routine slot kept its registration";
  }
  VwFreeProc(proc);
}

TEST_F(AllocationFailure, SUAllocAnswersNull) {
  for (uint32_t size : {1u, 156u, 4096u}) {
    void* block = nullptr;
    const uint32_t made = armedRun(
        0, [&] { block = SUAlloc(size, nullptr); }, [&] { free(block); });
    ASSERT_NE(block, nullptr);
    ASSERT_GE(made, 1u);
    for (uint32_t k = 1; k <= made; ++k) {
      armedRun(
          k, [&] { block = SUAlloc(size, nullptr); }, [&] { free(block); });
      EXPECT_EQ(block, nullptr) << "allocation " << k << " failing";
      expectNothingLeft("SUAlloc", k);
    }
  }
}

// VwCharBlockOpen answers all bits set; the host file it opened is closed
// again, so the host is left with nothing open either.
TEST_F(AllocationFailure, CharBlockOpenAnswersAllBitsSet) {
  VwCharFile* parent = VwBlockToChar(&parentFile.base);
  ASSERT_NE(parent, nullptr);
  VwCharFile* opened = nullptr;
  const uint32_t made = armedRun(
      0, [&] { opened = VwCharBlockOpen(parent, "dir/other.doc", 0); },
      [&] {
        if (opened != VW_BAD_CHAR_FILE) VwCharBlockClose(opened);
      });
  ASSERT_NE(opened, VW_BAD_CHAR_FILE);
  ASSERT_GE(made, 1u);
  EXPECT_EQ(openedFile.closes, 1);
  expectNothingLeft("VwCharBlockOpen", 0);
  for (uint32_t k = 1; k <= made; ++k) {
    openedFile.closes = 0;
    armedRun(
        k, [&] { opened = VwCharBlockOpen(parent, "dir/other.doc", 0); },
        [&] {
          if (opened != VW_BAD_CHAR_FILE) VwCharBlockClose(opened);
        });
    EXPECT_EQ(opened, VW_BAD_CHAR_FILE) << "allocation " << k << " failing";
    EXPECT_EQ(openedFile.closes, 1) << "the opened host file is left open";
    expectNothingLeft("VwCharBlockOpen", k);
  }
  EXPECT_EQ(parentFile.closes, 0);
  VwCharToBlock(parent);
}

// The state block a host saves holds nothing of what the allocator left in
// the instance's memory: the same document gives the same block, whatever
// the memory held before.
TEST_F(AllocationFailure, StateBlockHoldsNothingTheAllocatorLeft) {
  auto blockAfterOpenAndRead = [](int poison) {
    initFile(parentFile, &document());
    arming = Arming{};
    arming.poison = poison;
    arming.armed = true;
    VwProc* proc = VwAllocProc();
    VwCharFile* cf = nullptr;
    VwLocalUp(&parentFile.base, &cf, proc);
    arming.armed = false;
    VwFileInfo info{};
    EXPECT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);
    std::vector<uint8_t> block(VW_SAVE_DATA_BYTES);
    VwGetData(block.data(), proc);
    VwStreamRead(cf, proc);
    block.resize(2 * VW_SAVE_DATA_BYTES);
    VwGetData(block.data() + VW_SAVE_DATA_BYTES, proc);
    VwBlockFile* back = nullptr;
    VwLocalDown(cf, &back, proc);
    VwFreeProc(proc);
    return block;
  };
  EXPECT_EQ(blockAfterOpenAndRead(0x00), blockAfterOpenAndRead(0xFF));
  EXPECT_EQ(blockAfterOpenAndRead(0x5A), blockAfterOpenAndRead(0xA5));
}

// A whole read allocates nothing: the instance and the character file are
// the only memory the filter takes.
TEST_F(AllocationFailure, ReadingAllocatesNothing) {
  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(&parentFile.base, &cf, proc);
  ASSERT_NE(cf, nullptr);
  VwFileInfo info{};
  const uint32_t made = armedRun(
      0,
      [&] {
        VwStreamOpen(cf, 0, 0, &info, proc);
        VwStreamRead(cf, proc);
        VwStreamTell(cf, proc);
        VwStreamSeek(cf, proc);
      },
      [] {});
  EXPECT_EQ(made, 0u);
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
}

}  // namespace
