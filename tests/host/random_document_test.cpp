// The test kit's seeded random documents: the markup profile's bytes are
// what wmwrite makes of its markup, and the benchmarks' profiles still give
// the bytes their figures were measured on.
#include "testkit/random_document.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/wmwrite/markup.h"

namespace {

using randomdoc::Bytes;

// Seeds 1 to 24 and the long document are stage 60's; 1000 to 1011 and 5000
// to 5011 the corpus's; the block counts bench/ab/wmwrite_compare's.
TEST(RandomDocument, MarkupBytesAreWhatWmwriteMakesOfTheMarkup) {
  struct Case {
    uint32_t seed;
    int blocks;
  };
  std::vector<Case> cases = {{1000, 3000}};
  for (uint32_t seed = 1; seed <= 200; ++seed) cases.push_back({seed, 0});
  for (uint32_t seed = 1000; seed <= 1011; ++seed) cases.push_back({seed, 0});
  for (uint32_t seed = 1; seed <= 60; ++seed) cases.push_back({seed, 5 + static_cast<int>(seed) % 60});
  for (const Case& c : cases) {
    const std::string source = randomdoc::markup(c.seed, c.blocks);
    const wmwrite::Result written = wmwrite::translate(source);
    ASSERT_TRUE(written.ok) << "seed " << c.seed << ": line " << written.error.line << ": "
                            << written.error.reason;
    EXPECT_EQ(written.document, randomdoc::markupBytes(c.seed, c.blocks)) << "seed " << c.seed;
  }
}

// FNV-1a over the bytes.
uint64_t fingerprint(const Bytes& b, uint64_t h = 14695981039346656037ull) {
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The speed figures of bench/ were measured on these bytes: a change to the
// typical or plain profile would make every figure since incomparable with
// those before, as a change of output would, which bench/same_output checks.
TEST(RandomDocument, BenchmarkProfilesKeepTheirBytes) {
  struct Case {
    const char* profile;
    uint64_t got;
    uint64_t want;
  } cases[] = {
      {"typical, 1 MiB", fingerprint(randomdoc::typical(size_t{1} << 20, 1)), 0x641e61587062c17f},
      {"plain, 1 MiB", fingerprint(randomdoc::plain(size_t{1} << 20, 2)), 0x9db86d502d77e54d},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.profile << ": 0x" << std::hex << c.got;
}

}  // namespace
