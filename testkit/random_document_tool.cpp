// Writes a seeded random document of the test kit (testkit/random_document.h)
// for the stages' checks: the prose profile, or with --markup the markup
// profile's wmwrite markup (--blocks N paragraphs and format changes). The
// same seed writes the same bytes; PATH - is the standard output.
//   random_document [--markup [--blocks N]] SEED PATH
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "testkit/random_document.h"

namespace {

bool number(const char* text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && value <= max;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--markup [--blocks N]] SEED PATH\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool markup = false;
  unsigned long blocks = 0;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--markup") == 0) {
      markup = true;
    } else if (std::strcmp(argv[i], "--blocks") == 0 && i + 1 < argc &&
               number(argv[i + 1], 1000000, blocks) && blocks > 0) {
      ++i;
    } else {
      return usage(argv[0]);
    }
  }
  unsigned long seed = 0;
  if (argc - i != 2 || !number(argv[i], 0xFFFFFFFFul, seed) || (blocks > 0 && !markup)) return usage(argv[0]);
  const auto seed32 = static_cast<uint32_t>(seed);
  const std::string bytes = [&] {
    if (markup) return randomdoc::markup(seed32, static_cast<int>(blocks));
    const randomdoc::Bytes b = randomdoc::prose(seed32);
    return std::string(b.begin(), b.end());
  }();
  const char* path = argv[i + 1];
  const bool toStdout = std::string_view(path) == "-";
  std::FILE* out = toStdout ? stdout : std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      (toStdout ? std::fflush(out) : std::fclose(out)) != 0) {
    std::fprintf(stderr, "random_document: cannot write %s: %s\n", toStdout ? "the standard output" : path,
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
