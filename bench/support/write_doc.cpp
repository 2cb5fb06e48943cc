// Writes a benchmark document to a file, for runs of the real tools:
//   wmf_bench_doc typical|plain MIB PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/support/documents.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "typical") != 0 && std::strcmp(argv[1], "plain") != 0)) {
    std::fprintf(stderr, "usage: %s typical|plain MIB PATH\n", argv[0]);
    return 2;
  }
  const size_t mib = std::strtoul(argv[2], nullptr, 10);
  const wmb::Bytes bytes = std::strcmp(argv[1], "typical") == 0 ? wmb::makeTypicalDocument(mib * wmb::kMiB, 1)
                                                                : wmb::makePlainFile(mib * wmb::kMiB, 2);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
