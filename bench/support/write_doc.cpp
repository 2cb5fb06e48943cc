// Writes a benchmark document to a file, for runs of the real tools:
//   wmf_bench_doc typical|plain|hyphen_paragraphs|tabs|required_spaces|line_breaks MIB PATH
// (hyphen_paragraphs: a paragraph per two bytes, the most output per byte;
// the last three: one paragraph flooded with that special character).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/documents.h"
#include "testkit/hostile_documents.h"

int main(int argc, char** argv) {
  std::string kinds = "typical|plain|hyphen_paragraphs";
  for (const hostile::Flood& f : hostile::floods()) kinds += std::string("|") + f.name;
  const hostile::Flood* flood = nullptr;
  if (argc == 4)
    for (const hostile::Flood& f : hostile::floods())
      if (std::strcmp(argv[1], f.name) == 0) flood = &f;
  const bool hyphens = argc == 4 && std::strcmp(argv[1], "hyphen_paragraphs") == 0;
  if (argc != 4 ||
      (std::strcmp(argv[1], "typical") != 0 && std::strcmp(argv[1], "plain") != 0 && !flood && !hyphens)) {
    std::fprintf(stderr, "usage: %s %s MIB PATH\n", argv[0], kinds.c_str());
    return 2;
  }
  const size_t mib = std::strtoul(argv[2], nullptr, 10);
  const wmb::Bytes bytes = hyphens            ? hostile::hyphenParagraphs(mib * wmb::kMiB)
                           : flood != nullptr ? hostile::floodDocument(*flood, mib * wmb::kMiB)
                           : std::strcmp(argv[1], "typical") == 0
                               ? randomdoc::typical(mib * wmb::kMiB, wmb::kTypicalSeed)
                               : randomdoc::plain(mib * wmb::kMiB, wmb::kPlainSeed);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
