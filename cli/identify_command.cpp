/*
 * Gives each file a verdict and prints it as text, CSV or JSON Lines. identifyFiles takes the
 * arguments in order, walks folders when asked, and turns each file or failure into a Row, which
 * its emit lambda reports. That lambda is the one place where the exit status is set and where
 * errors go to standard error, so a new kind of failure needs only a Row without an
 * identification. The helpers above printRow keep its output parseable whatever bytes a name
 * holds. notWordMarcReason serves commands that only need to know whether to refuse a file.
 */
#include "cli/identify_command.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/input_file.h"
#include "cli/progress_line.h"
#include "cli/tree_walk.h"
#include "host/session/document_job.h"
#include "host/sources/open_failure.h"
#include "host/tool_io/long_path.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;

// One file's line of the report.
struct Row {
  std::string path;  // as found or given, bytes as they are
  std::optional<wmhost::Identification> id;
  std::string error;  // when it could not be identified
  std::optional<uint64_t> size;
  std::optional<uint64_t> paragraphs;
};

std::string shownName(const std::string& file) { return file == "-" ? "standard input" : file; }

// The length of the UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8Sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0, least = 0;
  // The lead byte gives the length, its payload bits and the least code point that needs that
  // length. A stray continuation byte such as 0x80 matches no case and gives 0.
  if ((c & 0xE0) == 0xC0)
    n = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0)
    n = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0)
    n = 4, cp = c & 0x07, least = 0x10000;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused. C0 AF, for example, decodes
  // to 0x2F, which is below the 0x80 that two bytes must reach.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8Sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Takes three bytes at a time as 24 bits and writes four digits of 6 bits each, with = in place of
// digits that have no input byte. The single byte M (0x4D) gives the digits 19 and 16, so TQ==.
std::string base64(std::string_view s) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    // The cast to unsigned char comes first, since a negative char would otherwise spread its sign
    // over the higher bits.
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < s.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// break. Bytes pass as they are.
std::string csvField(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    // A quote inside the field is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A damaged document still counts as WordMARC; a row without an identification does not.
bool isWordMarc(const Row& r) { return r.id && r.id->verdict != wmhost::Verdict::not_wordmarc; }

void printRow(const Row& r, ListFormat format) {
  using wmhost::Verdict;
  const wmhost::Identification* id = r.id ? &*r.id : nullptr;
  const std::string verdict = id != nullptr ? wmhost::verdictKey(id->verdict) : wmhost::kUnidentified;
  const bool wordMarc = isWordMarc(r);
  const std::string evidence = id != nullptr ? id->evidence : r.error;
  const std::string damage =
      id != nullptr && id->verdict == Verdict::damaged ? wmhost::damageKey(id->damage) : "";
  std::optional<uint64_t> offset;
  // An undamaged document has no offset to point at, so the column stays empty instead of showing
  // a misleading number.
  if (id != nullptr && id->verdict != Verdict::document) offset = id->offset;
  if (format == ListFormat::Csv) {
    std::cout << csvField(r.path) << ',' << verdict << ',' << (wordMarc ? wmhost::kFormatName : "") << ','
              << (wordMarc ? wmhost::kMimeType : "") << ','
              << (id != nullptr ? wmhost::basisKey(id->basis) : "") << ','
              << (r.size ? std::to_string(*r.size) : "") << ','
              << (r.paragraphs ? std::to_string(*r.paragraphs) : "") << ',' << damage << ','
              << (offset ? std::to_string(*offset) : "") << ',' << csvField(evidence) << '\n';
    return;
  }
  // A name that is not UTF-8 is shown with U+FFFD, and given exactly in
  // path_base64, so every parser takes the line and no name is lost.
  nlohmann::ordered_json row;
  row["path"] = r.path;
  if (!validUtf8(r.path)) row["path_base64"] = base64(r.path);
  row["verdict"] = verdict;
  // An absent value becomes JSON null, so the key is still there and the rows keep the same set of
  // keys, apart from path_base64.
  const auto optional = [](bool present, const std::string& v) {
    return present ? nlohmann::json(v) : nullptr;
  };
  const auto number = [](const std::optional<uint64_t>& v) { return v ? nlohmann::json(*v) : nullptr; };
  row["format"] = optional(wordMarc, wmhost::kFormatName);
  row["mime_type"] = optional(wordMarc, wmhost::kMimeType);
  row["basis"] = optional(id != nullptr, id != nullptr ? wmhost::basisKey(id->basis) : "");
  row["size"] = number(r.size);
  row["paragraphs"] = number(r.paragraphs);
  row["damage"] = optional(!damage.empty(), damage);
  row["offset"] = number(offset);
  row["evidence"] = evidence;
  // The replace handler is what puts U+FFFD in; with the library's default handler, dump would
  // throw on a name that is not UTF-8. The indent of -1 keeps the row on one line.
  std::cout << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Identifies the regular file at `path`, shown as `shown`.
Row identifyPath(const wmhost::FilterLibrary& lib, const std::string& shown, const std::string& path,
                 bool wantParagraphs) {
  Row row;
  row.path = shown;
  std::error_code ec;
  // Taken before the identification, so a file that cannot be identified may still show its size.
  if (const auto size = fs::file_size(path, ec); !ec) row.size = size;
  std::string error;
  row.id = wmhost::identifyFile(path, error);
  if (!row.id) {
    row.error = error;
    return row;
  }
  if (wantParagraphs && isWordMarc(row)) {
    wmhost::DocumentFacts facts;
    // A failure here leaves the paragraph count empty and the verdict as it is.
    if (wmhost::describeDocument(lib, path, facts).empty()) row.paragraphs = facts.paragraphs;
  }
  return row;
}

}  // namespace

int identifyFiles(const wmhost::FilterLibrary& lib, const std::vector<std::string>& args, bool recursive,
                  ListFormat format) {
  // Text lines do not show the count, so the documents are not read through the filter for it.
  const bool wantParagraphs = format != ListFormat::Text;
  if (format == ListFormat::Csv)
    std::cout << "path,verdict,format,mime_type,basis,size,paragraphs,damage,offset,evidence\n";
  int status = 0;
  // A long walk shows its progress on a terminal, unless the rows go to the
  // same terminal (they show it themselves).
  const bool showProgress = isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) == 0;
  ProgressLine* progress = nullptr;  // while a folder is walked
  const auto emit = [&](const Row& r) {
    if (!r.id) {
      const std::string message = "wmview: " + shownName(r.path) + ": " + r.error;
      if (progress != nullptr)
        progress->say(message);
      else
        std::cerr << message << "\n";
    }
    // One row that is not WordMARC, or not identified, makes the whole run fail; later good rows
    // do not reset it.
    if (!isWordMarc(r)) status = kFailed;
    if (format != ListFormat::Text) {
      printRow(r, format);
    } else if (r.id) {
      std::cout << shownName(r.path) << ": " << verdictLine(*r.id) << "\n";
    }
  };
  for (const std::string& arg : args) {
    std::error_code ec;
    if (arg != "-" && fs::is_directory(wmhost::ShortPath(arg).path(), ec)) {
      if (!recursive) {
        emit(Row{arg, std::nullopt, "is a folder (add -r to identify the files in it)", {}, {}});
        continue;
      }
      std::vector<WalkedFile> found;
      // A failed walk is reported under the folder's own name, and whatever entries it did find
      // are still identified below.
      if (std::string e = walkTree(arg, found); !e.empty()) emit(Row{arg, std::nullopt, e, {}, {}});
      ProgressLine line(found.size(), showProgress);
      progress = &line;
      for (const WalkedFile& f : found) {
        line.started(f.path);
        const wmhost::ShortPath reach(f.path);
        // What the walk already reported comes first: such entries are not opened, and a link to a
        // folder gets its fixed reason.
        if (!f.error.empty() || f.linkToFolder)
          emit(Row{f.path, std::nullopt, f.linkToFolder ? kLinkToFolderNotFollowed : f.error, {}, {}});
        else if (reach.error() != 0)
          emit(Row{f.path, std::nullopt, wmhost::openFailure(reach.error()), {}, {}});
        else
          emit(identifyPath(lib, f.path, reach.path(), wantParagraphs));
        line.finished();
      }
      line.clear();
      // The progress line ends with this block, so emit must not keep a pointer to it for the next
      // argument.
      progress = nullptr;
      continue;
    }
    // A file named: standard input and FIFOs are read as the other
    // commands read them.
    InputFile input;
    if (std::string e = input.open(arg); !e.empty()) {
      emit(Row{arg, std::nullopt, e, {}, {}});
      continue;
    }
    // For standard input or a FIFO the path is that of the temporary copy, so the size is the
    // copy's, while the row shows the argument as given.
    emit(identifyPath(lib, arg, input.path(), wantParagraphs));
  }
  return status;
}

std::string notWordMarcReason(const std::string& path) {
  std::string error;
  wmhost::Identification none;
  const std::optional<bool> wordMarc = wmhost::isWordMarcFile(path, error, none);
  // No answer means the file could not be read, which is not a refusal: the empty reason lets the
  // caller go on and meet the error itself.
  if (!wordMarc || *wordMarc) return {};
  return verdictLine(none);
}
