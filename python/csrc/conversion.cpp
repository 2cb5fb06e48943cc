// Converting documents into files as wmview convert does, through the
// host's one conversion job (host/session/conversion.h).
#include "host/session/conversion.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/session/conversion_report.h"
#include "host/session/document_job.h"
#include "host/tool_io/output_target.h"
#include "python/csrc/bindings.h"

namespace wmpy {

using namespace wmhost;

namespace {

// The files a conversion reads, looked up once for all its outputs.
struct Inputs {
  std::vector<InputIdentity> identities;
};

// Outputs converted and waiting to be put in place together, as wmview
// convert places its batches (OutputPlacer): one flush to disk for the lot,
// not two a file. An output waiting holds two descriptors (its file and its
// folder), so when the process's placements hold a quarter of the open
// files allowed, the one adding places what it holds at once. Dropped
// unplaced, its outputs go.
class Placement {
 public:
  void add(WrittenOutput written, std::string output) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(written));
    names_.push_back(std::move(output));
    if (++gWaiting >= maxWaiting()) placeWaiting();
  }
  // "" or the reason for each output added since the last call, in order.
  std::vector<std::string> place() {
    std::lock_guard<std::mutex> lock(mutex_);
    placeWaiting();
    return std::exchange(errors_, {});
  }
  // "" or why the names placed could not be synced.
  std::string finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    return placer_.finish();
  }
  ~Placement() { gWaiting -= waiting_.size(); }

 private:
  static size_t maxWaiting() {
    static const size_t most = [] {
      rlimit files{};
      if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return size_t{256};
      return std::max<size_t>(16, static_cast<size_t>(files.rlim_cur / 8));
    }();
    return most;
  }
  void placeWaiting() {
    const std::vector<std::string> errors = placer_.place(waiting_);
    gWaiting -= waiting_.size();
    for (size_t i = 0; i < errors.size(); ++i)
      errors_.push_back(errors[i].empty() ? std::string() : placementFailure(names_[i], errors[i]));
    waiting_.clear();
    names_.clear();
  }

  static inline std::atomic<size_t> gWaiting{0};  // by every placement of the process
  std::mutex mutex_;
  std::vector<WrittenOutput> waiting_;
  std::vector<std::string> names_;  // each waiting output's
  std::vector<std::string> errors_;
  OutputPlacer placer_;
};

// A name or a message as Python has file names: bytes that are not UTF-8
// as lone surrogates (os.fsdecode gives the same).
py::str fsText(const std::string& s) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<py::ssize_t>(s.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::object optional(const std::optional<uint64_t>& n) { return n ? py::object(py::int_(*n)) : py::none(); }

py::dict recordDict(const ConversionRecord& r) {
  py::dict d;
  d["input"] = fsText(r.input);
  d["output"] = fsText(r.output);
  d["verdict"] = r.verdict;
  d["status"] = r.status;
  d["reason"] = fsText(r.reason);
  d["damage"] = fsText(r.damage);
  d["bytes_in"] = optional(r.bytesIn);
  d["bytes_out"] = optional(r.bytesOut);
  d["seconds"] = r.seconds ? py::object(py::float_(*r.seconds)) : py::none();
  d["ends_inside_record"] = r.endsInsideRecord;
  d["no_document"] = r.noDocument;
  return d;
}

}  // namespace

void bindConversion(py::module_& m) {
  py::class_<Inputs, std::shared_ptr<Inputs>>(m, "Inputs")
      .def(py::init([](const std::vector<std::string>& names) {
        auto in = std::make_shared<Inputs>();
        py::gil_scoped_release nogil;
        in->identities = identifyInputs(names);
        return in;
      }));

  py::class_<Placement>(m, "Placement")
      .def(py::init<>())
      .def("place", &Placement::place, py::call_guard<py::gil_scoped_release>())
      .def("finish", &Placement::finish, py::call_guard<py::gil_scoped_release>());

  // [(output, refusal)] for [(file, relative)]: host/session/conversion.h's
  // planOutputs; `converts(i)` is asked of inputs that share an output.
  m.def(
      "plan_outputs",
      [](const std::vector<std::pair<std::string, std::string>>& inputs, const std::string& outDir,
         const std::string& format, bool keepExtension, py::object converts) {
        std::function<bool(size_t)> asked;
        if (!converts.is_none()) asked = [&](size_t i) { return converts(i).cast<bool>(); };
        py::list out;
        for (const PlannedOutput& p : planOutputs(inputs, outDir, formatByName(format), keepExtension, asked))
          out.append(py::make_tuple(fsText(p.path), fsText(p.refusal)));
        return out;
      },
      py::arg("inputs"), py::arg("out_dir"), py::arg("format"), py::arg("keep_extension") = false,
      py::arg("converts") = py::none());

  // One document converted as wmview convert converts it (its output
  // through the tools' own rules: never an input, whole or not at all, a
  // link stays a link, a device written in place): its report line, as a
  // dict. With a placement the output, once written, waits there to be put
  // in place.
  m.def(
      "convert_document",
      [](const Library& lib, const std::string& file, const std::string& output, const std::string& refusal,
         const std::string& format, const Inputs& inputs, bool strict, bool force, Placement* placement) {
        ConversionSettings settings;
        settings.format = formatByName(format);
        settings.strict = strict;
        settings.force = force;
        settings.keep = inputs.identities;
        ConversionInput in;
        in.file = file;
        in.output = output;
        in.refusal = refusal;
        ConversionRecord r;
        {
          py::gil_scoped_release nogil;
          WrittenOutput written;
          r = convertDocument(lib.get(), settings, in, placement != nullptr ? &written : nullptr);
          if (placement != nullptr && r.status == kConverted) placement->add(std::move(written), r.output);
        }
        return recordDict(r);
      },
      py::arg("library"), py::arg("file"), py::arg("output"), py::arg("refusal"), py::arg("format"),
      py::arg("inputs"), py::arg("strict"), py::arg("force"), py::arg("placement") = py::none());

  // wmview convert's report (host/session/conversion_report.h): open() is
  // "" or the reason, after the file's name; write() takes a line's fields
  // in the report's columns, names and messages as bytes.
  py::class_<ConversionReport>(m, "Report")
      .def(py::init<>())
      .def_static("check_name", &ConversionReport::checkName)
      .def(
          "open",
          [](ConversionReport& r, const std::string& path, const Inputs& inputs) {
            return r.open(path, inputs.identities);
          },
          py::call_guard<py::gil_scoped_release>())
      .def(
          "write",
          [](ConversionReport& r, const std::string& input, const std::string& output,
             const std::string& verdict, const std::string& status, const std::string& reason,
             const std::string& damage, std::optional<uint64_t> bytesIn, std::optional<uint64_t> bytesOut,
             std::optional<double> seconds) {
            ConversionRecord line;
            line.input = input;
            line.output = output;
            line.verdict = verdict;
            line.status = status;
            line.reason = reason;
            line.damage = damage;
            line.bytesIn = bytesIn;
            line.bytesOut = bytesOut;
            line.seconds = seconds;
            py::gil_scoped_release nogil;
            r.write(line);
          },
          py::arg("input"), py::arg("output"), py::arg("verdict"), py::arg("status"), py::arg("reason"),
          py::arg("damage"), py::arg("bytes_in"), py::arg("bytes_out"), py::arg("seconds"))
      .def("close", &ConversionReport::close, py::call_guard<py::gil_scoped_release>());
  m.def("same_file_refusal", [](const std::string& input) { return fsText(sameFileRefusal(input)); });
  std::vector<std::string> columns(std::begin(kReportColumns), std::end(kReportColumns));
  m.attr("REPORT_COLUMNS") = columns;

  m.def(
      "summary_line",
      [](size_t documents, size_t failed, size_t cut, size_t notWordMarc) {
        ConversionCounts c;
        c.documents = documents;
        c.converted = documents - failed;
        c.failed = failed;
        c.endInsideRecord = cut;
        c.notWordMarc = notWordMarc;
        return summaryLine(c);
      },
      py::arg("documents"), py::arg("failed"), py::arg("cut"), py::arg("not_wordmarc") = 0);
}

}  // namespace wmpy
