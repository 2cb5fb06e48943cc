// wmwrite: turns the wmwrite markup into a WordMARC document.
//
//   wmwrite IN.wmt -o OUT.wm
//
// A markup error is one line on stderr, "IN:LINE: reason", and no output
// file is written.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/wmwrite/markup.h"

namespace {

// Writes through a temporary file beside `path` and renames it, so a
// failure never leaves a half-written or clobbered output.
bool writeAtomically(const std::string& path, const wmt::Bytes& bytes, std::string& why) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file 0600; an output is an ordinary document.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0 || close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Turns wmwrite markup into a WordMARC document."};
  std::string input;
  std::string output;
  app.add_option("input", input, "markup source")->required();
  app.add_option("-o,--output", output, "WordMARC document to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot read: " << std::strerror(errno) << "\n";
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << input << ": cannot read: " << std::strerror(errno) << "\n";
    return 1;
  }

  wmwrite::Result result = wmwrite::translate(source);
  if (!result.ok) {
    std::cerr << input << ":" << result.error.line << ": " << result.error.reason << "\n";
    return 1;
  }
  std::string why;
  if (!writeAtomically(output, result.document, why)) {
    std::cerr << output << ": cannot write: " << why << "\n";
    return 1;
  }
  return 0;
}
