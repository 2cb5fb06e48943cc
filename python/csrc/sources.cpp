// Where documents come from: a path, bytes, or a caller's binary file
// object read through its own methods; and identification, which needs no
// filter.
#include <pybind11/pybind11.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "host/forensics/identification.h"
#include "host/session/document_job.h"
#include "host/sources/callback_file.h"
#include "python/csrc/bindings.h"

namespace wmpy {

using namespace wmhost;

namespace {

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

}  // namespace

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
      // Unknown until the read says where it leaves the file.
      const bool leftThere = std::exchange(left_, -1) == static_cast<int64_t>(offset);
      if (!positionAt(offset, leftThere)) return -1;
      const int64_t n = readinto_ ? readInto(dest, wanted) : readBytes(dest, wanted);
      if (n >= 0) left_ = static_cast<int64_t>(offset) + n;
      return n;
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
    left_ = -1;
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
  // Moves the caller's file to `offset`, as its own tell() confirms. Where
  // the last read left it there (`leftThere`), tell() alone confirms it: a caller that
  // gives a byte a read costs two calls a byte, not three. Anyone may have
  // moved it meanwhile (another reader, the caller's own code), so the
  // file's word is taken, never the last read's.
  bool positionAt(uint64_t offset, bool leftThere) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return refused("value", "an offset past any file's");
    const auto at = static_cast<int64_t>(offset);
    int64_t pos = 0;
    if (leftThere) {
      py::object told = file_.attr("tell")();
      if (!integer(told, pos)) return refused(kind_, "tell() returned " + shown(told) + ", not a position");
      if (pos == at) return true;
    }
    py::object landed = file_.attr("seek")(at, 0);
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
  int64_t left_ = -1;  // where the last read left the file, or -1
};

std::shared_ptr<Source> Source::fromPath(std::string path) {
  auto s = std::shared_ptr<Source>(new Source());
  s->source_.emplace(std::move(path));
  return s;
}

std::shared_ptr<Source> Source::fromBuffer(const py::buffer& buffer) {
  auto s = std::shared_ptr<Source>(new Source());
  // Holding the buffer keeps its bytes in place (a bytearray cannot be
  // resized while it is exported).
  s->buffer_ = std::make_unique<py::buffer_info>(buffer.request());
  if (!PyBuffer_IsContiguous(s->buffer_->view(), 'C')) throw py::value_error("the buffer must be contiguous");
  s->source_.emplace(
      DocumentSource::memory(s->buffer_->ptr, static_cast<size_t>(s->buffer_->size * s->buffer_->itemsize)));
  return s;
}

std::shared_ptr<Source> Source::fromFile(py::object file) {
  auto s = std::shared_ptr<Source>(new Source());
  s->callbacks_ = std::make_shared<PyFileCallbacks>(std::move(file));
  s->source_.emplace(DocumentSource::callbacks(s->callbacks_));
  return s;
}

Source::~Source() {
  if (buffer_) {
    py::gil_scoped_acquire gil;
    buffer_.reset();
  }
}

py::object Source::takeError() { return callbacks_ ? callbacks_->takeError() : py::object(py::none()); }

void bindSources(py::module_& m) {
  py::class_<Source, std::shared_ptr<Source>>(m, "Source")
      .def_static("from_path", &Source::fromPath)
      .def_static("from_buffer", &Source::fromBuffer)
      .def_static("from_file", &Source::fromFile)
      .def("take_error", &Source::takeError);

  // (verdict key, "verdict (evidence)", "", evidence) or ("", "", why it
  // cannot be read, "").
  m.def("identify_structure", [](const Source& source) {
    std::string error;
    std::optional<Identification> id;
    {
      py::gil_scoped_release nogil;
      id = identifySource(source.get(), error);
    }
    if (!id) return py::make_tuple("", "", error, "");
    return py::make_tuple(verdictKey(id->verdict), verdictLine(*id), "", id->evidence);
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
}

}  // namespace wmpy
