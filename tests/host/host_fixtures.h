// What the host tests share: a scratch directory, documents built with the
// test builder, and a way to run the real wmview binary (under `timeout`, so
// a hang fails the test instead of stalling it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "host/session/loader.h"
#include "tests/support/memcheck_children.h"
#include "writer/doc_builder.h"

namespace hostt {

namespace fs = std::filesystem;

// A filter library loaded as wmview loads one; a test cannot go on without it.
inline std::unique_ptr<wmhost::FilterLibrary> loadLibrary(const std::string& path) {
  std::string error;
  auto lib = wmhost::FilterLibrary::load(path, error);
  if (!lib) {
    fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return lib;
}

// The library of this build, loaded once.
inline const wmhost::FilterLibrary& library() {
  static const std::unique_ptr<wmhost::FilterLibrary> lib = loadLibrary(WMF_LIBRARY_PATH);
  return *lib;
}

// The committed samples, samples/*.wm, in name order.
inline std::vector<fs::path> samples() {
  std::vector<fs::path> docs;
  for (const auto& e : fs::directory_iterator(fs::path(WMF_SOURCE_DIR) / "samples"))
    if (e.path().extension() == ".wm") docs.push_back(e.path());
  std::sort(docs.begin(), docs.end());
  return docs;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline void writeFile(const fs::path& p, const wmwriter::Bytes& bytes) {
  writeFile(p, std::string(bytes.begin(), bytes.end()));
}

// A fresh directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "wmhost-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    path_ = mkdtemp(name.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A document that uses every kind of output the filter makes: margins and
// tabs (decimal ones too), attributes 2, 3, 4, 10, 11 and 12, specials 1, 3,
// 4, 6 and 7, an indent, paragraph mode, a soft paragraph end, a number.
inline wmwriter::Bytes everythingDocument() {
  using wmwriter::DocBuilder;
  using wmwriter::Format;
  DocBuilder doc;
  doc.format(Format().margins({4, 60}).tabs({20, 30}).alignChars({'.', '.'}).halfLineSpacing(2));
  doc.text("Plain ").attr4On().text("bold <&> ").attr4Off().text("end.").paragraphEnd();
  doc.charAttrs(0x40, 'u').charAttrs(0x20, 'i').text(" x").shifted(9, "2").text(" H").shifted(3, "2").text(
      "O ");
  doc.attr12Char('s').text(" n=").number(256).paragraphEnd();
  doc.text("Item").tab().text("Cost").paragraphEnd();
  doc.text("Pen").decimalTab().text("1.25").decimalTab().text("10.5").paragraphEnd();
  doc.indent(2).text("Indented \"quote\" -- and *stars* _under_ [x](y)").paragraphEnd();
  doc.paraMode().text("Mode line one").lineEnd().text("line two").paragraphEnd();
  doc.lineEnd().text("Breaks").lineEnd().lineEnd().text("around").lineEnd().paragraphEnd();
  doc.text("Specials:").byte(5).byte(6).byte(7).text("done").paragraphEnd();
  doc.text("Latin-1 \xe9t\xe9 and control ").byte(1).text(" end").paragraphEnd();
  doc.armSoftEnd();
  doc.text("Soft").softEnd().text("after soft").paragraphEnd();
  doc.tab().text("    starts with a tab and spaces").paragraphEnd();
  doc.paragraphEnd();
  doc.text("Last words");
  return doc.build();
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The build's formats as wmview writes them: the PDF (with its pictures) and
// OpenDocument modules lie beside wmview, not beside a test, so a test
// process would not find them itself.
inline bool wmviewWrites(wmhost::Format f) {
#ifdef WMHOST_HAVE_PDF
  if (f == wmhost::Format::Pdf || f == wmhost::Format::Png || f == wmhost::Format::Svg) return true;
#endif
#ifdef WMHOST_HAVE_ODF
  if (f == wmhost::Format::Odt || f == wmhost::Format::Fodt) return true;
#endif
  return wmhost::formatSupported(f);
}

// In a child: becomes `program` (wmview unless named) with `args`, under
// `timeout`.
[[noreturn]] inline void execWmview(const std::vector<std::string>& args,
                                    const std::string& program = WMVIEW_PATH) {
  std::vector<std::string> all = {"timeout", "60", program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp("timeout", argv.data());
  _exit(127);
}

// Runs wmview with `args` (stdin from `input` when given); stdout and stderr
// go to files in `dir`.
inline RunResult runWmview(const std::vector<std::string>& args, const fs::path& dir,
                           const std::string* input = nullptr) {
  const fs::path outPath = dir / ".run.out";
  const fs::path errPath = dir / ".run.err";
  const fs::path inPath = dir / ".run.in";
  if (input != nullptr) writeFile(inPath, *input);
  wmt::expectNoChildUnderMemcheck("wmview");
  pid_t pid = fork();
  if (pid == 0) {
    freopen(outPath.c_str(), "wb", stdout);
    freopen(errPath.c_str(), "wb", stderr);
    freopen(input != nullptr ? inPath.c_str() : "/dev/null", "rb", stdin);
    execWmview(args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

// What a terminal shows while wmview runs on it (standard error, and
// standard output unless `stdoutTo` names a file for it), and its status.
struct TerminalResult {
  int status = -1;
  std::string seen;
};
inline TerminalResult runWmviewOnTerminal(const std::vector<std::string>& args,
                                          const fs::path* stdoutTo = nullptr) {
  int terminal = -1;
  TerminalResult r;
  wmt::expectNoChildUnderMemcheck("wmview");
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    if (stdoutTo != nullptr) {
      const int fd = open(stdoutTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    }
    execWmview(args);
  }
  char buffer[4096];
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // the child has gone
    r.seen.append(buffer, static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs a bash script in `dir` (under `timeout`, as runWmview does), with
// $WMVIEW and $WMWRITE naming the tools; stdout and stderr are kept.
inline RunResult runShell(const std::string& script, const fs::path& dir) {
  wmt::expectNoChildUnderMemcheck("a shell over wmview and wmwrite");
  const std::string command = "cd '" + dir.string() +
                              "' && WMVIEW='" WMVIEW_PATH "' WMWRITE='" WMWRITE_PATH
                              "' timeout 60 bash -c '" +
                              script + "' > .run.out 2> .run.err < /dev/null";
  const int status = std::system(command.c_str());
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(dir / ".run.out");
  r.err = readFile(dir / ".run.err");
  return r;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace hostt
