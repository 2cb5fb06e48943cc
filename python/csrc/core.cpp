// wmfilter._core: the host side (loader, sessions, document model,
// renderers) for Python. The filter library is loaded at run time by the
// host's loader, never linked. Every read runs with the GIL released; a
// caller's file object is called back with the GIL taken again.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/forensics/truncation.h"
#include "host/model/document_model.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "host/session/session.h"
#include "host/sources/callback_file.h"
#include "host/tool_io/output_target.h"

namespace py = pybind11;
using namespace wmhost;

namespace {

// A loaded filter library; sessions on any thread share it.
class Library {
 public:
  explicit Library(std::unique_ptr<FilterLibrary> lib) : lib_(std::move(lib)) {}
  const FilterLibrary& get() const { return *lib_; }
  std::string path() const { return lib_->path(); }

 private:
  std::unique_ptr<FilterLibrary> lib_;
};

// A lock per caller's file object, shared by every source over it, so that
// a seek and the read after it are never split by another reader's.
// Touched only with the GIL held.
std::shared_ptr<std::recursive_mutex> lockFor(PyObject* file) {
  static std::unordered_map<PyObject*, std::weak_ptr<std::recursive_mutex>> locks;
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::recursive_mutex>& slot = locks[file];
  std::shared_ptr<std::recursive_mutex> lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::recursive_mutex>();
    slot = lock;
  }
  return lock;
}

// What a file object answered, for a message: its repr, cut short.
std::string shown(const py::handle& value) {
  try {
    std::string r = py::repr(value).cast<std::string>();
    return r.size() > 60 ? r.substr(0, 57) + "..." : r;
  } catch (...) {
    PyErr_Clear();
    return std::string("a ") + Py_TYPE(value.ptr())->tp_name;
  }
}

// A caller's binary file object, read with read() or readinto() at the
// offset each read names. The file object is handed only memory this
// module owns: a bytearray of its own for each readinto, whose view is
// released before the call returns, so a view kept past it reaches nothing
// of the library's. Failures keep the Python exception the file object
// raised, or what it answered that is not a file's answer, for the package
// to raise once the read is over.
class PyFileCallbacks : public FileCallbacks {
 public:
  explicit PyFileCallbacks(py::object file) : file_(std::move(file)), lock_(lockFor(file_.ptr())) {
    readinto_ = py::hasattr(file_, "readinto");
  }
  ~PyFileCallbacks() override {
    py::gil_scoped_acquire gil;
    file_ = py::object();
    error_ = py::object();
  }

  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    // The lock before the GIL: no thread waits for this lock holding the GIL.
    std::lock_guard<std::recursive_mutex> hold(*lock_);
    py::gil_scoped_acquire gil;
    try {
      if (!positionAt(offset)) return -1;
      return readinto_ ? readInto(dest, wanted) : readBytes(dest, wanted);
    } catch (py::error_already_set& e) {
      keep(e);
    } catch (const std::bad_alloc&) {
      refuse("read", "out of memory");
    } catch (const std::exception& e) {
      refuse("read", e.what());
    } catch (...) {
      refuse("read", "an unknown failure");
    }
    return -1;
  }

  int64_t size() override {
    std::lock_guard<std::recursive_mutex> hold(*lock_);
    py::gil_scoped_acquire gil;
    // Asked only to refuse a file of 4 GiB or more at once; a file that
    // cannot tell is stopped as it reads, so its failure here is dropped.
    try {
      file_.attr("seek")(0, 2);
      int64_t size = -1;
      py::object told = file_.attr("tell")();
      return integer(told, size) && size >= 0 ? size : -1;
    } catch (py::error_already_set&) {
      return -1;
    } catch (...) {
      return -1;
    }
  }

  // The first failure since the last call, or None: the file object's own
  // exception, or (kind, message) with kind "type", "value" or "read".
  py::object takeError() {
    py::object e = error_;
    error_ = py::none();
    return e;
  }

 private:
  // Moves the caller's file to `offset`, as its own tell() confirms.
  bool positionAt(uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return refused("value", "an offset past any file's");
    const auto at = static_cast<int64_t>(offset);
    py::object landed = file_.attr("seek")(at, 0);
    int64_t pos = 0;
    if (!landed.is_none()) {
      if (!integer(landed, pos))
        return refused(kind_,
                       "seek(" + std::to_string(at) + ") returned " + shown(landed) + ", not a position");
      if (pos != at)
        return refused("read", "seek(" + std::to_string(at) + ") returned " + std::to_string(pos));
    }
    py::object told = file_.attr("tell")();
    if (!integer(told, pos)) return refused(kind_, "tell() returned " + shown(told) + ", not a position");
    if (pos != at)
      return refused("read", "seek(" + std::to_string(at) + ") left the file at " + std::to_string(pos) +
                                 " (its tell())");
    return true;
  }

  int64_t readInto(void* dest, size_t wanted) {
    py::object owned = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<py::ssize_t>(wanted)));
    if (!owned) throw py::error_already_set();
    std::memset(PyByteArray_AS_STRING(owned.ptr()), 0, wanted);
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(owned.ptr()));
    if (!view) throw py::error_already_set();
    py::object n;
    try {
      n = file_.attr("readinto")(view);
    } catch (py::error_already_set&) {
      release(view);
      throw;
    }
    release(view);
    const std::string call = "readinto() of " + std::to_string(wanted) + " bytes";
    int64_t count = 0;
    if (n.is_none()) return refuse("read", call + " returned None (a non-blocking file with no data ready)");
    if (!integer(n, count)) return refuse(kind_, call + " returned " + shown(n) + ", not a count of bytes");
    if (count < 0 || static_cast<uint64_t>(count) > wanted)
      return refuse("value", call + " returned " + shown(n));
    // A file object may keep the bytearray itself and resize it later, but
    // not while this runs.
    if (PyByteArray_GET_SIZE(owned.ptr()) < count) return refuse("read", call + " shrank its buffer");
    std::memcpy(dest, PyByteArray_AS_STRING(owned.ptr()), static_cast<size_t>(count));
    return count;
  }

  int64_t readBytes(void* dest, size_t wanted) {
    py::object got = file_.attr("read")(wanted);
    const std::string call = "read(" + std::to_string(wanted) + ")";
    if (got.is_none())
      return refuse("read", call + " returned None (a non-blocking file with no data ready)");
    if (!PyObject_CheckBuffer(got.ptr()))
      return refuse("type", call + " returned " + shown(got) + ", not bytes");
    Py_buffer view;
    if (PyObject_GetBuffer(got.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    const auto size = static_cast<size_t>(view.len);
    if (size > wanted) {
      PyBuffer_Release(&view);
      return refuse("value", call + " returned " + std::to_string(size) + " bytes");
    }
    std::memcpy(dest, view.buf, size);
    PyBuffer_Release(&view);
    return static_cast<int64_t>(size);
  }

  // A view the file object kept stops working now (a view of the view
  // keeps it alive, but over the bytearray only).
  static void release(const py::object& view) {
    PyObject* r = PyObject_CallMethod(view.ptr(), "release", nullptr);
    if (r == nullptr) PyErr_Clear();
    Py_XDECREF(r);
  }

  // An int (or any object with __index__, not a bool) that fits 64 bits:
  // its value. Otherwise false, with kind_ set to what is wrong with it.
  bool integer(const py::object& value, int64_t& out) {
    kind_ = "type";
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return false;
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      kind_ = "value";
      return false;
    }
    out = v;
    return true;
  }

  // A read fails (-1) for what the file object answered.
  int64_t refuse(const char* kind, const std::string& what) {
    if (error_.is_none()) error_ = py::make_tuple(kind, "the file object's " + what);
    return -1;
  }
  bool refused(const char* kind, const std::string& what) {
    refuse(kind, what);
    return false;
  }
  void keep(py::error_already_set& e) {
    if (error_.is_none()) error_ = e.value();
  }

  py::object file_;
  std::shared_ptr<std::recursive_mutex> lock_;
  py::object error_ = py::none();
  const char* kind_ = "type";
  bool readinto_ = false;
};

// Output handed to a caller's write() a MiB at a time, with the GIL taken
// for each call; what a write() raises is kept and fails the stream.
class PyWriteBuffer : public std::streambuf {
 public:
  explicit PyWriteBuffer(py::object write) : write_(std::move(write)), buffer_(kSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~PyWriteBuffer() override {
    py::gil_scoped_acquire gil;
    write_ = py::object();
    error_ = py::object();
  }
  // As PyFileCallbacks::takeError.
  py::object takeError() {
    py::object e = error_;
    error_ = py::none();
    return e;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return flush() ? 0 : -1; }

 private:
  static constexpr size_t kSize = size_t{1} << 20;

  bool flush() {
    const auto n = static_cast<size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (n == 0 || !ok_) return ok_;
    py::gil_scoped_acquire gil;
    try {
      // A raw file may take less than it is given: the rest goes again.
      for (size_t done = 0; done < n;) {
        py::object wrote = write_(py::bytes(buffer_.data() + done, n - done));
        if (wrote.is_none()) break;  // a writer that does not count takes everything
        if (PyBool_Check(wrote.ptr()) || !PyLong_Check(wrote.ptr())) return fail(wrote, n - done);
        const long long w = PyLong_AsLongLong(wrote.ptr());
        if (w <= 0 || static_cast<unsigned long long>(w) > n - done) {
          PyErr_Clear();
          return fail(wrote, n - done);
        }
        done += static_cast<size_t>(w);
      }
    } catch (py::error_already_set& e) {
      error_ = e.value();
      ok_ = false;
    } catch (...) {
      error_ = py::make_tuple("read", "out of memory");
      ok_ = false;
    }
    return ok_;
  }
  bool fail(const py::object& wrote, size_t size) {
    error_ = py::make_tuple(
        "value", "the file's write() of " + std::to_string(size) + " bytes returned " + shown(wrote));
    ok_ = false;
    return false;
  }

  py::object write_;
  std::vector<char> buffer_;
  py::object error_ = py::none();
  bool ok_ = true;
};

// The files a conversion reads, looked up once for all its outputs.
struct Inputs {
  std::vector<InputIdentity> identities;
};

// Where a document comes from, with what keeps its bytes alive.
class Source {
 public:
  static std::shared_ptr<Source> fromPath(std::string path) {
    auto s = std::shared_ptr<Source>(new Source());
    s->source_.emplace(std::move(path));
    return s;
  }
  static std::shared_ptr<Source> fromBuffer(const py::buffer& buffer) {
    auto s = std::shared_ptr<Source>(new Source());
    // Holding the buffer keeps its bytes in place (a bytearray cannot be
    // resized while it is exported).
    s->buffer_ = std::make_unique<py::buffer_info>(buffer.request());
    if (!PyBuffer_IsContiguous(s->buffer_->view(), 'C'))
      throw py::value_error("the buffer must be contiguous");
    s->source_.emplace(DocumentSource::memory(s->buffer_->ptr,
                                              static_cast<size_t>(s->buffer_->size * s->buffer_->itemsize)));
    return s;
  }
  static std::shared_ptr<Source> fromFile(py::object file) {
    auto s = std::shared_ptr<Source>(new Source());
    s->callbacks_ = std::make_shared<PyFileCallbacks>(std::move(file));
    s->source_.emplace(DocumentSource::callbacks(s->callbacks_));
    return s;
  }
  ~Source() {
    if (buffer_) {
      py::gil_scoped_acquire gil;
      buffer_.reset();
    }
  }

  const DocumentSource& get() const { return *source_; }
  py::object takeError() { return callbacks_ ? callbacks_->takeError() : py::object(py::none()); }

 private:
  Source() = default;
  std::optional<DocumentSource> source_;
  std::unique_ptr<py::buffer_info> buffer_;
  std::shared_ptr<PyFileCallbacks> callbacks_;
};

std::optional<Format> formatByName(const std::string& name) {
  auto f = parseFormat(name);
  if (!f) throw py::value_error("unknown format '" + name + "'");
  return f;
}

// ------------------------------------------------------------ the model

py::object layoutTuple(const Layout& l) {
  py::tuple tabs(l.tabs.size());
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    const TabStop& t = l.tabs[i];
    tabs[i] = py::make_tuple(t.position, t.type, t.alignChar, t.leader);
  }
  return py::make_tuple(l.leftMargin, l.rightMargin, l.indent, l.lineSpacing, tabs);
}

// (index, break type, layout, items); an item is (text, attribute bits,
// mode) or (special code, mode).
py::object paragraphTuple(const Paragraph& p) {
  py::tuple items(p.items.size());
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& it = p.items[i];
    if (it.kind == Item::Text) {
      py::object text = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeLatin1(it.text.data(), static_cast<py::ssize_t>(it.text.size()), nullptr));
      if (!text) throw py::error_already_set();
      items[i] = py::make_tuple(text, it.attrs, it.mode);
    } else {
      items[i] = py::make_tuple(it.special, it.mode);
    }
  }
  return py::make_tuple(p.index, p.breakType, layoutTuple(p.layout), items);
}

class Queue : public ParagraphSink {
 public:
  void paragraph(const Paragraph& p) override {
    bytes += sizeof p;
    for (const Item& i : p.items) bytes += sizeof i + i.text.size();
    paragraphs.push_back(p);
  }
  std::deque<Paragraph> take() {
    bytes = 0;
    return std::exchange(paragraphs, {});
  }
  std::deque<Paragraph> paragraphs;
  size_t bytes = 0;
};

// Reads a document a chunk at a time, handing its paragraphs over in small
// batches, so memory holds a batch whatever the document's size.
class Reader {
 public:
  Reader(std::shared_ptr<Library> lib, std::shared_ptr<Source> source)
      : lib_(std::move(lib)), source_(std::move(source)) {}

  // "" when the document opened as WordMARC, else the reason.
  std::string open(uint64_t firstIndex) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::string e = openDocument(lib_->get(), source_->get(), session_); !e.empty()) return e;
    builder_ = std::make_unique<DocumentBuilder>(queue_, firstIndex);
    session_->setSink(builder_.get());
    session_->setStopAtParagraphs(true);
    return {};
  }

  // The next paragraphs; empty once the document is done.
  py::list next() {
    std::deque<Paragraph> taken;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(mutex_);
      constexpr size_t kBatchBytes = size_t{1} << 18;
      while (session_ && !session_->ended() && queue_.bytes < kBatchBytes && queue_.paragraphs.size() < 256)
        session_->readChunk();
      if (session_ && session_->ended()) noteEnd();
      taken = queue_.take();
    }
    return toPython(taken);
  }

  // Chunk from `point` alone: restores it and reads one chunk.
  py::list chunkAt(const std::string& point, uint64_t index) {
    if (point.size() != VW_SAVE_DATA_BYTES)
      throw py::value_error("a restart point is " + std::to_string(VW_SAVE_DATA_BYTES) + " bytes, not " +
                            std::to_string(point.size()));
    RestartPoint p;
    std::memcpy(p.data(), point.data(), p.size());
    std::deque<Paragraph> taken;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(mutex_);
      if (!session_) throw std::runtime_error("the document is not open");
      // The session hands the old builder what it still holds before it
      // takes the new one, so the old one goes only after the change.
      auto builder = std::make_unique<DocumentBuilder>(queue_, index);
      session_->setSink(builder.get());
      builder_ = std::move(builder);
      if (!session_->restore(p)) throw std::runtime_error("cannot seek to the restart point");
      session_->readChunk();
      taken = queue_.take();
    }
    return toPython(taken);
  }

  // Reads to the end with no output; true when the data ended inside a
  // record (the document was cut short).
  bool readThrough() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) throw std::runtime_error("the document is not open");
    session_->setSink(nullptr);
    session_->setStopAtParagraphs(false);
    while (!session_->ended()) session_->readChunk();
    noteEnd();
    return *endsInsideRecord_;
  }

  // Once the read reached the end of the data: whether it ended inside a
  // record; None before.
  std::optional<bool> endsInsideRecord() const { return endsInsideRecord_; }

  bool ended() const { return session_ && session_->ended(); }
  std::string readFailure() const { return session_ ? wmhost::readFailure(*session_) : std::string(); }
  void close() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    session_.reset();
    builder_.reset();
  }

 private:
  void noteEnd() {
    if (!endsInsideRecord_) endsInsideRecord_ = wmhost::findRecordCut(source_->get()).has_value();
  }
  static py::list toPython(const std::deque<Paragraph>& paragraphs) {
    py::list out;
    for (const Paragraph& p : paragraphs) out.append(paragraphTuple(p));
    return out;
  }

  std::shared_ptr<Library> lib_;
  std::shared_ptr<Source> source_;
  std::mutex mutex_;
  Queue queue_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<DocumentBuilder> builder_;
  std::optional<bool> endsInsideRecord_;
};

// Outputs converted and waiting to be put in place together, as wmview
// convert places its batches (OutputPlacer): one flush to disk for the lot,
// not two a file. An output waiting holds a descriptor, so when the
// process's placements hold a quarter of the open files allowed, the one
// adding places what it holds at once. Dropped unplaced, its outputs go.
class Placement {
 public:
  void add(WrittenOutput written) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(written));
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
      return std::max<size_t>(16, static_cast<size_t>(files.rlim_cur / 4));
    }();
    return most;
  }
  void placeWaiting() {
    const std::vector<std::string> errors = placer_.place(waiting_);
    gWaiting -= waiting_.size();
    waiting_.clear();
    errors_.insert(errors_.end(), errors.begin(), errors.end());
  }

  static inline std::atomic<size_t> gWaiting{0};  // by every placement of the process
  std::mutex mutex_;
  std::vector<WrittenOutput> waiting_;
  std::vector<std::string> errors_;
  OutputPlacer placer_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The wmfilter host over libwmfilter.so (loaded at run time); see the wmfilter package.";

  py::class_<Library, std::shared_ptr<Library>>(m, "Library")
      .def_property_readonly("path", &Library::path)
      .def("info", [](const Library& l) {
        py::list out;
        for (const InfoAnswer& a : l.get().info()) out.append(py::make_tuple(a.id, a.name, a.value));
        return out;
      });

  m.def(
      "load_library",
      [](const std::string& path) -> py::object {
        std::string error;
        std::unique_ptr<FilterLibrary> lib;
        {
          py::gil_scoped_release nogil;
          lib = FilterLibrary::load(path, error);
        }
        if (!lib) return py::str(error);
        return py::cast(std::make_shared<Library>(std::move(lib)));
      },
      py::arg("path"));
  m.def("default_library_paths", &FilterLibrary::defaultPaths);

  py::class_<Source, std::shared_ptr<Source>>(m, "Source")
      .def_static("from_path", &Source::fromPath)
      .def_static("from_buffer", &Source::fromBuffer)
      .def_static("from_file", &Source::fromFile)
      .def("take_error", &Source::takeError);

  // (verdict key, "verdict (evidence)", "") or ("", "", why it cannot be read).
  m.def("identify_structure", [](const Source& source) {
    std::string error;
    std::optional<Identification> id;
    {
      py::gil_scoped_release nogil;
      id = identifySource(source.get(), error);
    }
    if (!id) return py::make_tuple("", "", error);
    return py::make_tuple(verdictKey(id->verdict), verdictLine(*id), "");
  });

  m.def("identify", [](const Library& lib, const Source& source) {
    bool isWordMarc = false;
    std::string error;
    {
      py::gil_scoped_release nogil;
      error = identifyDocument(lib.get(), source.get(), isWordMarc);
    }
    return py::make_tuple(isWordMarc, error);
  });

  m.def(
      "render",
      [](const Library& lib, const Source& source, const std::string& format, const std::string& name,
         bool chunked) {
        RenderRequest request;
        request.format = *formatByName(format);
        request.name = name;
        request.chunked = chunked;
        std::ostringstream out;
        std::string error;
        RenderOutcome outcome;
        {
          py::gil_scoped_release nogil;
          error = renderDocument(lib.get(), source.get(), request, out, &outcome);
        }
        return py::make_tuple(py::bytes(out.str()), error, outcome.endsInsideRecord);
      },
      py::arg("library"), py::arg("source"), py::arg("format"), py::arg("name"), py::arg("chunked") = false);

  m.def(
      "render_to",
      [](const Library& lib, const Source& source, const std::string& format, const std::string& name,
         py::object write) {
        RenderRequest request;
        request.format = *formatByName(format);
        request.name = name;
        PyWriteBuffer buffer(std::move(write));
        std::ostream out(&buffer);
        std::string error;
        RenderOutcome outcome;
        {
          py::gil_scoped_release nogil;
          error = renderDocument(lib.get(), source.get(), request, out, &outcome);
        }
        return py::make_tuple(error, outcome.endsInsideRecord, buffer.takeError());
      },
      py::arg("library"), py::arg("source"), py::arg("format"), py::arg("name"), py::arg("write"));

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

  // One conversion as wmview convert makes it: the output through the
  // tools' own rules (host/tool_io/output_target.h: never an input, whole or
  // not at all, a link stays a link, a device written in place). With a
  // placement the output, once written, waits there to be put in place.
  // Answers (reason, reason is the output's, ends inside a record).
  m.def(
      "convert_to",
      [](const Library& lib, const Source& source, const std::string& format, const std::string& name,
         const std::string& output, const Inputs& inputs, bool strict, Placement* placement) {
        RenderRequest request;
        request.format = *formatByName(format);
        request.name = name;
        std::string error;
        bool outputs = false;
        RenderOutcome outcome;
        {
          py::gil_scoped_release nogil;
          OutputTarget out;
          error = out.open(output, inputs.identities);
          if (!error.empty()) {
            outputs = true;
          } else {
            error = renderDocument(lib.get(), source.get(), request, out.stream(), &outcome);
            if (error.empty() && outcome.endsInsideRecord && strict) error = kEndsInsideRecord;
            if (std::string written = out.writeError(); !written.empty()) {
              error = written;
              outputs = true;
            } else if (error.empty() && placement != nullptr) {
              WrittenOutput whole;
              error = out.finishWriting(whole);
              if (error.empty()) placement->add(std::move(whole));
              outputs = !error.empty();
            } else if (error.empty()) {
              error = out.commit();
              outputs = !error.empty();
            }
          }
        }
        return py::make_tuple(error, outputs, outcome.endsInsideRecord);
      },
      py::arg("library"), py::arg("source"), py::arg("format"), py::arg("name"), py::arg("output"),
      py::arg("inputs"), py::arg("strict"), py::arg("placement") = py::none());

  m.def("formats", [] {
    std::vector<std::string> names;
    for (const char* n : formatNames())
      if (formatSupported(*parseFormat(n))) names.emplace_back(n);
    return names;
  });
  m.def("format_extension", [](const std::string& format) { return formatExtension(*formatByName(format)); });

  m.def("list_chunks", [](const Library& lib, const Source& source) {
    std::vector<ChunkEntry> entries;
    std::string error;
    {
      py::gil_scoped_release nogil;
      error = listChunks(lib.get(), source.get(), [&](const ChunkEntry& c) { entries.push_back(c); });
    }
    py::list out;
    for (const ChunkEntry& c : entries)
      out.append(py::make_tuple(c.index,
                                py::bytes(reinterpret_cast<const char*>(c.point.data()), c.point.size()),
                                c.streamPos, c.endOfData, c.characters, py::str(c.preview)));
    return py::make_tuple(out, error);
  });

  py::class_<Reader>(m, "Reader")
      .def(py::init<std::shared_ptr<Library>, std::shared_ptr<Source>>())
      .def("open", &Reader::open, py::arg("first_index") = 0)
      .def("next", &Reader::next)
      .def("chunk_at", &Reader::chunkAt)
      .def("read_through", &Reader::readThrough)
      .def_property_readonly("ends_inside_record", &Reader::endsInsideRecord)
      .def_property_readonly("ended", &Reader::ended)
      .def("read_failure", &Reader::readFailure)
      .def("close", &Reader::close);

  // The presentation tables, so that Python names what the renderers name.
  py::dict attributes, specials, modes;
  for (const AttributeStyle& a : attributeStyles()) attributes[py::int_(a.code)] = a.name;
  for (const SpecialStyle& s : specialStyles())
    specials[py::int_(s.code)] = py::make_tuple(s.name, s.text != nullptr ? s.text : "\t");
  for (const ParagraphModeStyle& md : paragraphModeStyles()) modes[py::int_(md.mode)] = md.name;
  m.attr("ATTRIBUTES") = attributes;
  m.attr("SPECIALS") = specials;
  m.attr("MODES") = modes;
  m.attr("BREAK_PARAGRAPH") = int{VW_BREAK_PARAGRAPH};
  m.attr("BREAK_END") = int{VW_BREAK_END};
  m.attr("BREAK_CONTINUES") = int{kBreakContinues};
  m.attr("TAB_ALIGNED") = int{VW_TAB_ALIGNED};
  m.attr("RESTART_POINT_BYTES") = int{VW_SAVE_DATA_BYTES};
  m.attr("ENDS_INSIDE_RECORD") = kEndsInsideRecord;
#ifdef WMF_PYTHON_LIBDIR
  m.attr("INSTALL_LIBDIR") = WMF_PYTHON_LIBDIR;
#else
  m.attr("INSTALL_LIBDIR") = "";
#endif
}
