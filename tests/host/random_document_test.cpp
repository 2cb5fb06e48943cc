// The test kit's seeded random documents: the markup profile's bytes are
// what wmwrite makes of its markup, and every profile still gives the bytes
// its users were measured and checked on.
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

// The bytes every benchmark figure, stage and invariance run was made on.
// The prose, malformed and paragraph profiles draw through the standard
// library's uniform_int_distribution: these are libstdc++'s.
TEST(RandomDocument, ProfilesKeepTheirBytes) {
  const auto many = [](uint32_t last, const auto& make) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t seed = 1; seed <= last; ++seed) h = fingerprint(make(seed), h);
    return h;
  };
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const auto paragraphText = [](uint32_t seed) {
    std::string s;
    for (const randomdoc::Paragraph& p : randomdoc::paragraphs(seed, 20)) {
      for (const randomdoc::Paragraph::Stop& stop : p.stops)
        s += std::to_string(stop.column) + (stop.aligned ? "." : ",");
      s += std::to_string(p.leftMargin) + "/" + std::to_string(p.rightMargin);
      for (const randomdoc::Paragraph::Piece& piece : p.pieces)
        s += std::to_string(piece.kind) + piece.text + (piece.setOff ? "s" : "n") + (piece.bold ? "b" : "p");
    }
    return s;
  };
  struct Case {
    const char* profile;
    uint64_t got;
    uint64_t want;
  } cases[] = {
      {"typical, 1 MiB", fingerprint(randomdoc::typical(size_t{1} << 20, 1)), 0x641e61587062c17f},
      {"plain, 1 MiB", fingerprint(randomdoc::plain(size_t{1} << 20, 2)), 0x9db86d502d77e54d},
      {"prose, seeds 1 to 200", many(200, randomdoc::prose), 0x7ba58ca756ecdd9e},
      {"malformed, seeds 1 to 300", many(300, [](uint32_t s) { return randomdoc::malformed(s).bytes; }),
       0xff483cb9a3666463},
      {"markup, seeds 1 to 24", many(24, [&](uint32_t s) { return text(randomdoc::markup(s)); }),
       0xb0b2a97fbbfc9354},
      {"paragraphs, seeds 1 to 20", many(20, [&](uint32_t s) { return text(paragraphText(s)); }),
       0x47933b3cfc6a2180},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.profile << ": 0x" << std::hex << c.got;
}

}  // namespace
