// Writes the seed corpus of every fuzz target from the seed documents:
//   make_corpus <directory>   writes <directory>/<target>/<seed>
// The corpus under fuzz/corpus/ is this program's output, committed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/hostile_documents.h"
#include "testkit/memory_file.h"

namespace {

using hostile::Bytes;
namespace fs = std::filesystem;

// Missing parent directories are made first, and a file of the same name is replaced whole. Binary
// mode keeps 0x0A bytes from being translated on platforms that do so.
void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// document_fuzzer: script length, script, document.
Bytes documentInput(const Bytes& script, const Bytes& doc) {
  // The length has one byte, so a script may be at most 255 bytes. The five-byte "straight" script
  // gives 5, 0, 0, 2, 2, 2 and then the document.
  Bytes out{static_cast<uint8_t>(script.size())};
  out.insert(out.end(), script.begin(), script.end());
  out.insert(out.end(), doc.begin(), doc.end());
  return out;
}

// Registered below as the break routine: a nonzero answer ends the current read, so the next
// VwStreamRead goes on from that break.
int32_t stopAlways(int32_t, int32_t, uint32_t, uint32_t) { return 1; }

// Restart points taken after each of the first reads of `doc`, stopping at
// every break.
std::vector<Bytes> restartPoints(const Bytes& doc, size_t count) {
  std::vector<Bytes> points;
  wmt::MemoryFile file(doc);
  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(file.block(), &cf, proc);
  VwSetSoRtn(VW_SO_BREAK, reinterpret_cast<VwSoRtn>(stopAlways), proc);
  VwFileInfo info{};
  // A document that does not open yields no points, and main then writes no state_block seed for
  // it. The teardown below runs either way, while `file`, which backs the block, still exists.
  if (VwStreamOpen(cf, 0, 0, &info, proc) == 0) {
    // A point is taken after every third read, starting with the first. For a count of 2 that is i
    // = 0 and i = 3, so after the first and the fourth read, and the loop then ends.
    for (size_t i = 0; i < 3 * count && points.size() < count; ++i) {
      VwStreamRead(cf, proc);
      if (i % 3 != 0) continue;
      // The tell comes before the block is copied out, mirroring the restore in the state block
      // target, which sets the block and then seeks.
      VwStreamTell(cf, proc);
      Bytes point(VW_SAVE_DATA_BYTES);
      VwGetData(point.data(), proc);
      points.push_back(point);
    }
  }
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
  return points;
}

// char_file_fuzzer: faults, call number, length, file, operations.
Bytes charFileInput(uint8_t faults, uint8_t call, const Bytes& file, const Bytes& ops) {
  // The length goes low byte first, 5000 (0x1388) as 0x88, 0x13, and tells where the file ends and
  // the operations begin. It has 16 bits, so the file must stay below 65536 bytes.
  Bytes out{faults, call, static_cast<uint8_t>(file.size()), static_cast<uint8_t>(file.size() >> 8)};
  out.insert(out.end(), file.begin(), file.end());
  out.insert(out.end(), ops.begin(), ops.end());
  return out;
}

// Appends one seven-byte operation: the code 2, whence in two bytes and pos in four, both low byte
// first. Whence -1 with pos 2100 (0x834) gives 2, 0xFF, 0xFF, 0x34, 0x08, 0, 0.
void seek(Bytes& ops, int16_t whence, uint32_t pos) {
  ops.push_back(2);
  ops.push_back(static_cast<uint8_t>(whence));
  ops.push_back(static_cast<uint8_t>(static_cast<uint16_t>(whence) >> 8));
  for (int i = 0; i < 4; ++i) ops.push_back(static_cast<uint8_t>(pos >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <directory>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::vector<hostile::NamedDocument> docs = hostile::seedDocuments();

  // Scripts: straight through; a stop at every break with points taken and
  // restored; reads failing from the second on; a tell and a seek failing;
  // short reads.
  const std::vector<std::pair<std::string, Bytes>> scripts = {
      {"straight", {0, 0, 2, 2, 2}},
      {"stops_points", {0, 0, 0x40, 0x40, 0x80, 0, 0xC0, 0x80, 1, 0x01, 0x45}},
      {"read_fails", {1 | 4, 2, 0, 0, 0}},
      {"tell_fails", {3, 1, 0x40, 0x80, 0}},
      {"short_reads", {2 | (3 << 3), 3, 0x41, 0x80, 0}},
  };
  for (size_t i = 0; i < docs.size(); ++i) {
    // Every document straight through, and each script on a few of them.
    write(root / "document", docs[i].name + "-straight", documentInput(scripts[0].second, docs[i].bytes));
    // Takes the scripts after "straight" in turn: with five scripts, documents 0 to 3 get scripts
    // 1 to 4 and document 4 starts again at 1. Each document so has two seeds.
    const auto& script = scripts[1 + i % (scripts.size() - 1)];
    write(root / "document", docs[i].name + "-" + script.first, documentInput(script.second, docs[i].bytes));
  }

  for (const hostile::NamedDocument& doc : docs) {
    const std::vector<Bytes> points = restartPoints(doc.bytes, 2);
    for (size_t i = 0; i < points.size(); ++i) {
      // The layout state_block_fuzzer takes apart: the block, byte 156, byte 157, then the
      // document the block was taken from, so its positions fit that document.
      Bytes input = points[i];
      input.push_back(static_cast<uint8_t>(i == 0 ? 1 : 2));  // reads before the restore
      input.push_back(static_cast<uint8_t>(i == 0 ? 0 : 2));  // answers after it
      input.insert(input.end(), doc.bytes.begin(), doc.bytes.end());
      write(root / "state_block", doc.name + "-" + std::to_string(i), input);
    }
  }

  {
    Bytes small = docs[0].bytes;
    Bytes large;
    for (const auto& d : docs) {
      if (d.name == "long") large = d.bytes;
    }
    // Only ever shortens, and keeps the size within the two length bytes of charFileInput. Without
    // a document named "long" it stays empty.
    large.resize(std::min<size_t>(large.size(), 5000));
    Bytes ops;
    ops.insert(ops.end(), {0, 0, 1, 3, 10, 1});
    seek(ops, 0, 3);
    ops.insert(ops.end(), {0, 1});
    // The cast keeps the two's complement bits, so -2 is spelled 0xFE, 0xFF, 0xFF, 0xFF.
    seek(ops, 1, static_cast<uint32_t>(-2));
    ops.insert(ops.end(), {0, 1});
    seek(ops, 2, 0);
    ops.insert(ops.end(), {1, 0, 1, 0, 1});
    seek(ops, 2, static_cast<uint32_t>(-10));
    ops.insert(ops.end(), {0, 0, 1});
    seek(ops, 3, 5);
    seek(ops, -1, 2100);
    ops.insert(ops.end(), {3, 200, 1});
    seek(ops, 0, 2048);
    ops.insert(ops.end(), {0, 1});
    seek(ops, 0, 0xFFFFFFF0u);
    ops.insert(ops.end(), {0, 1, 0, 1});
    // All eight seeds share one operation list and differ only in the fault byte, the call number
    // and the file.
    write(root / "char_file", "small", charFileInput(0, 0, small, ops));
    write(root / "char_file", "large", charFileInput(0, 0, large, ops));
    write(root / "char_file", "read_fails", charFileInput(1, 2, large, ops));
    write(root / "char_file", "reads_fail_from", charFileInput(1 | 4, 2, large, ops));
    write(root / "char_file", "tell_fails", charFileInput(2, 2, large, ops));
    write(root / "char_file", "seek_fails", charFileInput(3, 1, large, ops));
    write(root / "char_file", "short_reads", charFileInput(3 << 3, 0, large, ops));
    write(root / "char_file", "empty", charFileInput(0, 0, {}, ops));
  }

  {
    // host_file_fuzzer: a mode byte, then the name or path.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"sibling", "a.doc"},
        {"self", "parent.doc"},
        {"up", "../outside.doc"},
        {"down", "sub/inner.doc"},
        {"dir", "sub"},
        {"dot", "."},
        {"dotdot", ".."},
        {"empty", ""},
        {"backslash", "..\\outside.doc"},
        {"colon", "c:a.doc"},
        {"absolute", "/etc/hostname"},
        {"missing", "none.doc"},
        {"long", std::string(255, 'n')},
    };
    // Indexed by the mode byte itself, so the order here must follow the mode numbers.
    const char* modeNames[] = {"kind9-", "unterminated-", "blockopen-", "rule-"};
    for (uint8_t mode : {0, 2}) {
      for (const auto& [name, text] : names) {
        Bytes input{mode};
        // The text goes in without a terminating zero, so "empty" is the mode byte alone.
        input.insert(input.end(), text.begin(), text.end());
        write(root / "host_file", modeNames[mode] + name, input);
      }
    }
    for (uint8_t mode : {1, 3}) {
      for (const char* text : {"a.doc", "../x", "sub"}) {
        Bytes input{mode};
        input.insert(input.end(), text, text + std::strlen(text));
        // "../x" is labelled "up" because its slash would otherwise make the seed's name a path
        // into another directory.
        write(root / "host_file", modeNames[mode] + std::string(text[0] == '.' ? "up" : text), input);
      }
    }
  }
  return 0;
}
