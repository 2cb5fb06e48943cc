// Whole renderings in any of wmview's formats, into bytes or a caller's
// write(); the chunks of a document with their restart points.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sstream>
#include <streambuf>
#include <vector>

#include "host/session/document_job.h"
#include "python/csrc/bindings.h"

namespace wmpy {

using namespace wmhost;

namespace {

// Output handed to a caller's write() a MiB at a time, with the GIL taken
// for each call; what a write() raises is kept and fails the stream.
class PyWriteBuffer : public std::streambuf {
 public:
  explicit PyWriteBuffer(py::object write) : write_(std::move(write)), buffer_(kSize) {
    // The whole buffer is the put area, so overflow() comes only once a full MiB has gathered.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  // The references are dropped here because members are destroyed after this body, when the GIL
  // taken in it has been given back. By then both are empty.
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
    // A flush that succeeds leaves the buffer empty, so there is room for ch below.
    if (!flush()) return traits_type::eof();
    // An eof here asks for a flush alone, with no character to store; not_eof() then turns it into
    // a value that does not read as failure.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  // Flushing the stream comes here, and a last part smaller than the buffer reaches write() this
  // way.
  int sync() override { return flush() ? 0 : -1; }

 private:
  static constexpr size_t kSize = size_t{1} << 20;

  bool flush() {
    const auto n = static_cast<size_t>(pptr() - pbase());
    // Resetting the pointers leaves the bytes where they are, and n was taken first, so the loop
    // below can still send them. After a failure this discards later output, and write() is not
    // called again.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (n == 0 || !ok_) return ok_;
    // Taken outside the try, so that the handlers below, which also touch Python objects, still
    // hold it.
    py::gil_scoped_acquire gil;
    try {
      // A raw file may take less than it is given: the rest goes again.
      for (size_t done = 0; done < n;) {
        // Each pass gives write() a fresh copy of what is left. Of 1048576 bytes, if the first
        // call takes 1000000, the second is offered 48576.
        py::object wrote = write_(py::bytes(buffer_.data() + done, n - done));
        if (wrote.is_none()) break;  // a writer that does not count takes everything
        // A bool is an int to Python, so without its own test True would count as one byte
        // written.
        if (PyBool_Check(wrote.ptr()) || !PyLong_Check(wrote.ptr())) return fail(wrote, n - done);
        const long long w = PyLong_AsLongLong(wrote.ptr());
        // A zero would make the loop offer the same bytes for ever. An int too large for long long
        // comes back as -1 with a Python error set, which must be cleared before shown() calls
        // repr().
        if (w <= 0 || static_cast<unsigned long long>(w) > n - done) {
          PyErr_Clear();
          return fail(wrote, n - done);
        }
        done += static_cast<size_t>(w);
      }
    } catch (py::error_already_set& e) {
      // The exception is kept rather than thrown through the stream and the renderer; render_to
      // hands it back through takeError().
      error_ = e.value();
      ok_ = false;
    } catch (...) {
      error_ = py::make_tuple("read", "out of memory");
      ok_ = false;
    }
    return ok_;
  }
  bool fail(const py::object& wrote, size_t size) {
    // The size named is what this call was offered, not the whole flush. The pair has the (kind,
    // message) form that a source's take_error() also uses.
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

}  // namespace

// The conversion bindings use this too. Callers run it before they release the GIL and start work,
// so an unknown name raises ValueError with nothing rendered.
Format formatByName(const std::string& name) {
  auto f = parseFormat(name);
  if (!f) throw py::value_error("unknown format '" + name + "'");
  return *f;
}

void bindRendering(py::module_& m) {
  m.def(
      "render",
      [](const Library& lib, const Source& source, const std::string& format, const std::string& name,
         bool chunked) {
        RenderRequest request;
        request.format = formatByName(format);
        request.name = name;
        request.chunked = chunked;
        // The whole rendering is held in memory here and copied once more into the bytes returned;
        // render_to holds only its buffer.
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
        request.format = formatByName(format);
        request.name = name;
        PyWriteBuffer buffer(std::move(write));
        std::ostream out(&buffer);
        std::string error;
        RenderOutcome outcome;
        {
          py::gil_scoped_release nogil;
          error = renderDocument(lib.get(), source.get(), request, out, &outcome);
        }
        // The renderer's reason and the failure of write() are returned apart, so the caller can
        // raise the original Python exception. The GIL is back by now, as takeError() needs.
        return py::make_tuple(error, outcome.endsInsideRecord, buffer.takeError());
      },
      py::arg("library"), py::arg("source"), py::arg("format"), py::arg("name"), py::arg("write"));

  m.def("formats", [] {
    std::vector<std::string> names;
    for (const char* n : formatNames())
      if (formatSupported(*parseFormat(n))) names.emplace_back(n);
    return names;
  });
  m.def("format_extension", [](const std::string& format) { return formatExtension(formatByName(format)); });

  m.def("list_chunks", [](const Library& lib, const Source& source) {
    // The callback runs without the GIL, so it gathers plain C++ entries; the Python tuples are
    // made once the walk is over.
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
    // Chunks listed before a failure are returned along with its reason, so a non-empty list does
    // not mean success. Each entry's second field is the restart point in the form chunk_at()
    // takes.
    return py::make_tuple(out, error);
  });
}

}  // namespace wmpy
