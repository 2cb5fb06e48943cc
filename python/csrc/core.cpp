// wmfilter._core: the host side (loader, sessions, document model,
// renderers) for Python. The filter library is loaded at run time by the
// host's loader, never linked. Every read runs with the GIL released; a
// caller's file object is called back with the GIL taken again.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "host/model/document_model.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "host/session/session.h"
#include "host/session/truncation.h"
#include "host/sources/callback_file.h"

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

// A caller's binary file object. Failures keep the Python exception, which
// the package raises once the read is over.
class PyFileCallbacks : public FileCallbacks {
 public:
  explicit PyFileCallbacks(py::object file) : file_(std::move(file)) {
    readinto_ = py::hasattr(file_, "readinto");
  }
  ~PyFileCallbacks() override {
    py::gil_scoped_acquire gil;
    file_ = py::object();
    error_ = py::object();
  }

  int64_t read(void* dest, size_t wanted) override {
    py::gil_scoped_acquire gil;
    try {
      if (readinto_) {
        py::memoryview view = py::memoryview::from_memory(dest, static_cast<py::ssize_t>(wanted));
        py::object n = file_.attr("readinto")(view);
        return n.is_none() ? -1 : n.cast<int64_t>();
      }
      py::object got = file_.attr("read")(wanted);
      char* data = nullptr;
      py::ssize_t size = 0;
      if (PyBytes_AsStringAndSize(got.ptr(), &data, &size) != 0) throw py::error_already_set();
      if (static_cast<size_t>(size) > wanted) return -1;
      std::memcpy(dest, data, static_cast<size_t>(size));
      return size;
    } catch (py::error_already_set& e) {
      keep(e);
      return -1;
    }
  }
  bool seek(int64_t offset, int whence) override {
    py::gil_scoped_acquire gil;
    try {
      file_.attr("seek")(offset, whence);
      return true;
    } catch (py::error_already_set& e) {
      keep(e);
      return false;
    }
  }
  int64_t tell() override {
    py::gil_scoped_acquire gil;
    try {
      return file_.attr("tell")().cast<int64_t>();
    } catch (py::error_already_set& e) {
      keep(e);
      return -1;
    }
  }

  // The first exception the file object raised since the last call, or None.
  py::object takeError() {
    py::object e = error_;
    error_ = py::none();
    return e;
  }

 private:
  void keep(py::error_already_set& e) {
    if (error_.is_none()) error_ = e.value();
  }

  py::object file_;
  py::object error_ = py::none();
  bool readinto_ = false;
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
      builder_ = std::make_unique<DocumentBuilder>(queue_, index);
      session_->setSink(builder_.get());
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
    if (!endsInsideRecord_) endsInsideRecord_ = wmhost::endsInsideRecord(session_->state(), source_->get());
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
