/*
 * Turns one input document into one output file and fills in a record of how that went, and plans
 * output names and words the totals for a batch. planOutputs pairs each input with a path or a
 * refusal; convertDocument stops early on a refusal, a spared output or a file that is no
 * document, and otherwise renders through writeOutput, which tells the output's errors from the
 * document's. An output may be left written but not yet placed, and placementFailed then corrects
 * a record that already says converted.
 */
#include "host/session/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "host/forensics/identification.h"
#include "host/session/document_job.h"
#include "host/tool_io/long_path.h"

namespace wmhost {
namespace {

namespace fs = std::filesystem;

// Whether an existing output spares its input's conversion: the reason, or "".
std::string spared(ExistingOutput rule, const std::string& input, const std::string& output) {
  if (rule == ExistingOutput::Replace) return {};
  struct stat out {};
  // A missing output, or one that is not a regular file, spares nothing, so the conversion goes
  // ahead and meets any trouble itself.
  if (statAt(AT_FDCWD, output, out) != 0 || !S_ISREG(out.st_mode)) return {};
  if (rule == ExistingOutput::Skip) return "its output is already there (--skip-existing)";
  struct stat in {};
  if (statAt(AT_FDCWD, input, in) != 0 || !S_ISREG(in.st_mode)) return {};
  // Seconds decide and nanoseconds break a tie: 10 s 5 ns is newer than 10 s 3 ns.
  const auto newer = [](const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
  };
  // Equal times count as up to date; only a strictly newer input is converted again.
  if (newer(in.st_mtim, out.st_mtim)) return {};
  return "its output is up to date (--update)";
}

// "3 files" or "1 file".
std::string count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

ConversionRecord notADocument(const std::string& file, const std::string& why) {
  ConversionRecord r;
  r.input = file;
  r.verdict = verdictKey(Verdict::not_wordmarc);
  r.status = kSkipped;
  r.reason = why;
  r.noDocument = true;
  return r;
}

// Commas join what became of the documents, semicolons what lies outside their count, and zero
// counts are left out: "converted 3 of 5 documents, 1 failed, 1 not done; 2 files not WordMARC,
// skipped".
std::string summaryLine(const ConversionCounts& c) {
  std::string line = std::string(c.interrupted ? "interrupted: " : "") + "converted " +
                     std::to_string(c.converted) + " of " + count(c.documents, "document", "documents");
  if (c.failed != 0) line += ", " + std::to_string(c.failed) + " failed";
  if (c.outputThere != 0) line += ", " + std::to_string(c.outputThere) + " skipped (output there)";
  if (c.endInsideRecord != 0)
    line += ", " + std::to_string(c.endInsideRecord) + (c.endInsideRecord == 1 ? " ends" : " end") +
            " inside a record";
  if (c.notDone != 0) line += ", " + std::to_string(c.notDone) + " not done";
  if (c.notWordMarc != 0) line += "; " + count(c.notWordMarc, "file", "files") + " not WordMARC, skipped";
  if (c.filesNotRead != 0) line += "; " + count(c.filesNotRead, "file", "files") + " not read";
  if (c.linksNotFollowed != 0)
    line += "; " + count(c.linksNotFollowed, "link to a folder", "links to folders") + " not followed";
  if (c.foldersNotRead != 0) line += "; " + count(c.foldersNotRead, "folder", "folders") + " not read";
  return line;
}

// `relative` must not be absolute, since joining an absolute path would discard outDir.
std::string outputPath(const std::string& outDir, const std::string& relative, Format format,
                       bool keepExtension) {
  const fs::path r(relative);
  const fs::path name = keepExtension ? r.filename() : r.stem();
  // The extension is appended, not replaced, so "a/b.c.doc" keeps "b.c" as its stem, or "b.c.doc"
  // with keepExtension, before the format's own.
  return (fs::path(outDir) / r.parent_path() / name).string() + "." + formatExtension(format);
}

// The plan runs parallel to `inputs`. Of inputs that share an output path, the first in input
// order keeps it and the later ones are refused, so no output overwrites another of the same
// batch.
std::vector<PlannedOutput> planOutputs(const std::vector<std::pair<std::string, std::string>>& inputs,
                                       const std::string& outDir, Format format, bool keepExtension,
                                       const std::function<bool(size_t)>& converts) {
  std::vector<PlannedOutput> plan(inputs.size());
  std::map<std::string, std::vector<size_t>> byOutput;
  for (size_t i = 0; i < inputs.size(); ++i) {
    plan[i].path = outputPath(outDir, inputs[i].second, format, keepExtension);
    byOutput[plan[i].path].push_back(i);
  }
  for (const auto& [output, sharing] : byOutput) {
    if (sharing.size() < 2) continue;
    std::optional<size_t> first;
    for (size_t i : sharing) {
      // An input that will not convert claims no name and gets no refusal; without `converts`
      // every input counts.
      if (converts && !converts(i)) continue;
      if (!first) {
        first = i;
        continue;
      }
      const std::string& other = inputs[*first].first;
      std::string& why = plan[i].refusal;
      why = "its output " + output + " would also be that of " + other + " (refused";
      // Inputs apart only in their extensions keep apart with them.
      if (!keepExtension && outputPath(outDir, inputs[i].second, format, true) !=
                                outputPath(outDir, inputs[*first].second, format, true))
        why += "; --keep-extension would keep them apart";
      why += ")";
    }
  }
  return plan;
}

// Returns "" on success. outputsFault is set before each step that can return, so that an early
// return already says whether the output or the rendering is to blame.
std::string writeOutput(const std::string& output, const std::vector<InputIdentity>& keep, bool seenMissing,
                        const std::function<std::string(OutputTarget&)>& render, WrittenOutput* waiting,
                        bool& outputsFault) {
  outputsFault = true;
  OutputTarget out;
  if (std::string e = out.open(output, keep, seenMissing); !e.empty()) return e;
  std::string rendered = render(out);
  // A failed write is the output's fault, whatever the rendering said of it.
  if (std::string e = out.writeError(); !e.empty()) return e;
  outputsFault = false;
  // Returning here skips both finishWriting and commit, so a failed rendering is never put in
  // place by this function.
  if (!rendered.empty()) return rendered;
  outputsFault = true;
  std::string e = waiting != nullptr ? out.finishWriting(*waiting) : out.commit();
  outputsFault = !e.empty();
  return e;
}

ConversionRecord convertDocument(const FilterLibrary& lib, const ConversionSettings& settings,
                                 const ConversionInput& input, WrittenOutput* waiting) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  ConversionRecord r;
  r.input = input.file;
  r.output = input.output;
  r.status = kFailed;
  // Clears what the rendering may already have set, so a failed record names no output and no
  // size; its verdict, damage and bytesIn stay.
  const auto failed = [&](const std::string& reason) {
    r.reason = reason;
    r.output.clear();
    r.bytesOut.reset();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  };
  if (!input.refusal.empty()) return failed(input.refusal);
  if (!input.outputSeenMissing) {
    if (std::string why = spared(settings.existing, input.file, input.output); !why.empty()) {
      r.status = kSkipped;
      r.reason = why;
      return r;
    }
  }
  // `open` may point `path` at another file to read; the record and messages keep input.file.
  std::string path = input.file;
  if (input.open) {
    if (std::string e = input.open(path); !e.empty()) {
      r.verdict = kUnidentified;
      return failed(e);
    }
  }

  std::error_code ec;
  // A size that cannot be had leaves bytesIn unset and stops nothing.
  if (const auto size = fs::file_size(path, ec); !ec) r.bytesIn = size;
  // What the file is, by its structure, in identify's words; what is wrong
  // with it, in the same words. One that cannot be read is left for the
  // session to say why.
  std::string unread;
  r.verdict = kUnidentified;
  if (const std::optional<Identification> id = identifyFile(path, unread)) {
    // With force the file is rendered all the same, and its record still carries the not_wordmarc
    // verdict.
    if (id->verdict == Verdict::not_wordmarc && !settings.force) {
      ConversionRecord skipped = notADocument(input.file, verdictLine(*id));
      skipped.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      return skipped;
    }
    r.verdict = verdictKey(id->verdict);
    if (id->verdict == Verdict::damaged) r.damage = id->evidence;
  }
  // A mirrored tree's folders are made as their documents need them. One
  // that cannot be made fails its output, which says why.
  (void)makeFolders(AT_FDCWD, folderOf(input.output));

  RenderRequest request;
  request.format = settings.format;
  request.style = settings.style;
  request.name = fs::path(input.file).filename().string();
  bool outputsFault = false;
  // The callback runs inside writeOutput and fills `r` by reference. A document that ends inside a
  // record still converts with the damage noted, unless strict makes that its error; damage found
  // by identifyFile is not overwritten.
  const std::string e = writeOutput(
      input.output, settings.keep, input.outputSeenMissing,
      [&](OutputTarget& out) {
        RenderOutcome outcome;
        std::string rendered = renderDocument(lib, path, request, out.stream(), &outcome);
        if (rendered.empty() && outcome.endsInsideRecord) {
          r.endsInsideRecord = true;
          if (r.damage.empty()) r.damage = kEndsInsideRecord;
          if (settings.strict) rendered = kEndsInsideRecord;
        }
        r.bytesOut = out.bytesWritten();
        return rendered;
      },
      waiting, outputsFault);
  if (!e.empty()) return failed(outputsFault ? input.output + ": " + e : e);
  // With `waiting` this means written, not yet placed, and the seconds leave the placing out.
  r.status = kConverted;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

std::string placementFailure(const std::string& output, const std::string& error) {
  return output + ": " + error;
}

// The reason is built before the output is cleared, as it quotes that path.
void placementFailed(ConversionRecord& record, const std::string& error) {
  record.status = kFailed;
  record.reason = placementFailure(record.output, error);
  record.output.clear();
  record.bytesOut.reset();
}

}  // namespace wmhost
