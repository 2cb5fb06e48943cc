// Inputs that could make wmview read for ever, fill the disk, hang or grow
// without bound, through its real binary: files of 4 GiB or more, devices,
// sockets, FIFOs with and without a writer, copies of standard input that
// must not outlive it, and paragraphs flooded with special characters.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "host/render/renderer.h"
#include "testkit/hostile_documents.h"
#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runShell;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTooLarge = ": larger than 4 GiB, which the format's 32-bit positions cannot address";

// Every command that reads a document, with `F` for its name.
const char* const kReaders[] = {
    "\"$WMVIEW\" --no-pager F", "\"$WMVIEW\" identify F",       "\"$WMVIEW\" chunks F",
    "\"$WMVIEW\" info F",       "\"$WMVIEW\" convert -d out F",
};

std::string withFile(std::string command, const std::string& file) {
  command.replace(command.find('F', command.find("\" ")), 1, file);
  return command;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "tmp");
    writeFile(dir / "doc.wm", hostt::everythingDocument());
  }
  // Runs with $TMPDIR in the scratch folder, so copies can be looked for.
  RunResult run(const std::string& command) { return runShell("export TMPDIR=tmp; " + command, dir.path()); }
  bool noTemporaries() {
    return fs::is_empty(dir / "tmp") && (!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
  }
  std::string documentText() { return run("\"$WMVIEW\" --no-pager doc.wm").out; }
  ScratchDir dir;
};

TEST_F(HostileInput, AFileOf4GiBOrMoreIsRefusedAtOnce) {
  // Sparse files: a document's start, then nothing, to past 2^32 bytes.
  const std::string start = readFile(dir / "doc.wm");
  struct Big {
    const char* name;
    std::string head;
    off_t size;
  } bigs[] = {
      {"big.wm", start, (off_t{1} << 32) + 8192},
      {"exact.wm", start, off_t{1} << 32},
      {"text.wm", "not a document", (off_t{1} << 32) + 100},
  };
  for (const Big& big : bigs) {
    writeFile(dir / big.name, big.head);
    if (truncate((dir / big.name).c_str(), big.size) != 0) GTEST_SKIP() << "no sparse files here";
  }
  for (const Big& big : bigs) {
    for (const char* reader : kReaders) {
      const std::string command = withFile(reader, big.name);
      const RunResult r = run(command);
      EXPECT_EQ(r.status, 1) << command;
      // A file that is no document may be refused as that first.
      const bool notWordMarc =
          r.err.find(std::string("wmview: ") + big.name + ": not a WordMARC document (") == 0;
      EXPECT_TRUE(r.err.find(std::string("wmview: ") + big.name + kTooLarge) == 0 ||
                  (notWordMarc && std::string(big.name) == "text.wm"))
          << command << ": " << r.err;
    }
    const RunResult piped = run(std::string("\"$WMVIEW\" --no-pager - < ") + big.name);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, std::string("wmview: standard input") + kTooLarge + "\n");
  }
  EXPECT_TRUE(noTemporaries());
}

TEST_F(HostileInput, DevicesAndSocketsAreRefusedWithoutACopy) {
  const fs::path socketPath = dir / "sock.wm";
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof addr.sun_path);
  socketPath.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/zero", dir / "zero-link.wm");
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"/dev/zero", "not readable (a device, not a document)"},
      {"zero-link.wm", "not readable (a device, not a document)"},
      {"sock.wm", "not readable (a socket, not a document)"},
  };
  for (const Case& c : cases) {
    for (const char* reader : kReaders) {
      const std::string command = withFile(reader, c.file);
      const RunResult r = run(command);
      EXPECT_EQ(r.status, 1) << command;
      ASSERT_FALSE(r.err.empty()) << command;
      EXPECT_EQ(lines(r.err).front(), std::string("wmview: ") + c.file + ": " + c.reason) << command;
      EXPECT_TRUE(noTemporaries()) << command;
    }
  }
  close(s);
}

TEST_F(HostileInput, ConvertSkipsDevicesInAFolderWithTheirReason) {
  fs::create_directories(dir / "in");
  fs::copy_file(dir / "doc.wm", dir / "in" / "good.wm");
  fs::create_symlink("/dev/zero", dir / "in" / "evil.wm");
  // Named, it is one of the documents that failed; found in a folder, it is
  // no document, as identify says, and not read.
  const std::pair<std::string, std::string> runs[] = {
      {"\"$WMVIEW\" convert -d out in/evil.wm in/good.wm", "converted 1 of 2 documents, 1 failed\n"},
      {"\"$WMVIEW\" convert -r -d out in", "converted 1 of 1 document; 1 file not read\n"},
  };
  for (const auto& [command, summary] : runs) {
    const RunResult r = run(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("wmview: in/evil.wm: not readable (a device, not a document)"), std::string::npos)
        << command << ": " << r.err;
    EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "good.txt")) << command;
    EXPECT_FALSE(fs::exists(dir / "out" / "evil.txt")) << command;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << command;
    fs::remove_all(dir / "out");
  }
}

TEST_F(HostileInput, AFifoWithNoWriterReadsAsEmptyAtOnce) {
  ASSERT_EQ(mkfifo((dir / "pipe.wm").c_str(), 0600), 0);
  for (const char* reader : kReaders) {
    const std::string command = withFile(reader, "pipe.wm");
    const RunResult r = run(command);
    EXPECT_EQ(r.status, 1) << command;
    // identify and info answer on standard output, the others on standard error.
    EXPECT_NE((r.out + r.err).find("not a WordMARC document"), std::string::npos)
        << command << ": " << r.out << r.err;
    EXPECT_TRUE(noTemporaries()) << command;
  }
}

TEST_F(HostileInput, AFifoWithAWriterIsCopiedAndShown) {
  const std::string text = documentText();
  ASSERT_FALSE(text.empty());
  for (const std::string command :
       {"\"$WMVIEW\" --no-pager <(cat doc.wm)", "cat doc.wm | \"$WMVIEW\" --no-pager -",
        "cat doc.wm | \"$WMVIEW\" --no-pager"}) {
    const RunResult r = run(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.out, text) << command;
    EXPECT_TRUE(noTemporaries()) << command;
  }
}

TEST_F(HostileInput, AReaderThatStopsEarlyLeavesNoCopy) {
  // Far more text than a pipe holds, so wmview is still writing when head
  // has gone and the write ends it with SIGPIPE.
  wmwriter::DocBuilder doc;
  doc.format(wmwriter::Format().margins({4, 60}));
  for (int i = 0; i < 20000; ++i) doc.text("A line of text that goes on for a while.").paragraphEnd();
  writeFile(dir / "long.wm", doc.build());
  for (const std::string command :
       {"cat long.wm | \"$WMVIEW\" --no-pager - | head -1", "\"$WMVIEW\" --no-pager <(cat long.wm) | head -1",
        "cat long.wm | \"$WMVIEW\" --no-pager -o - - | head -1"}) {
    const RunResult r = run("set -o pipefail; " + command + "; echo status ${PIPESTATUS[*]}");
    EXPECT_EQ(lines(r.out).size(), 2u) << command << ": " << r.out;
    EXPECT_NE(r.out.find(" 141"), std::string::npos) << command << ": SIGPIPE ends it: " << r.out;
    EXPECT_TRUE(noTemporaries()) << command;
  }
}

// A paragraph made of one special character, far larger than a piece of the
// model, in every format, under an address-space limit: 64 MiB for the
// model and the renderer, 64 MiB for the binary's own mappings (its
// libraries, the loaded filter, the stack). The peak RSS must stay under
// 64 MiB. bench/flood_memory prints the figures for 64 MiB floods.
class Flood : public HostileInput, public ::testing::WithParamInterface<hostile::Flood> {};

TEST_P(Flood, IsRenderedInEveryFormatInBoundedMemory) {
  if (WMHOST_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  writeFile(dir / "flood.wm", hostile::floodDocument(GetParam(), size_t{16} << 20));
  std::vector<std::string> forms = {"-f text",           "-f html",          "-f md", "-f json", "-f trace",
                                    "-f text --chunked", "-f json --chunked"};
  if (hostt::wmviewWrites(wmhost::Format::Odt)) forms.insert(forms.end(), {"-f odt", "-f fodt"});
  for (const std::string& form : forms) {
    // time(1) reports wmview's own peak: the process's children would also count
    // the shell forked from this test, which under valgrind is far larger.
    const std::string command =
        std::string(
            "set -o pipefail; ulimit -v 131072 && /usr/bin/time -f %M -o rss.txt \"$WMVIEW\" --no-pager ") +
        form + " flood.wm > /dev/null";
    const RunResult r = run(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << command;
    const long peakKiB = std::stol("0" + readFile(dir / "rss.txt"));
    EXPECT_GT(peakKiB, 0) << command;
    EXPECT_LT(peakKiB, 64 * 1024) << command << ": peak RSS in KiB";
  }
}

INSTANTIATE_TEST_SUITE_P(HostileInput, Flood, ::testing::ValuesIn(hostile::floods()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
