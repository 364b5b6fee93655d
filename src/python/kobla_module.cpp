// The compiled half of the Python package `kobla` (python/kobla/__init__.py holds the rest): the loaded
// engine and the render of one song into a file, with the interpreter's lock released while it runs.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/synth_host.h"

namespace py = pybind11;

namespace {

// Bytes are tested first because str() of a bytes object gives its printed form, not a path.
// Anything else goes through str(), so a pathlib.Path works as well as a string.
SongSource song_source(const py::object& song) {
    SongSource s;
    if (py::isinstance<py::bytes>(song) || py::isinstance<py::bytearray>(song)) {
        s.bytes = py::bytes(song).cast<std::string>();
        s.in_memory = true;
    } else {
        s.path = py::str(song).cast<std::string>();
    }
    return s;
}

// A failed render comes back as ok = false with its messages, not as an exception. A timeout of 0
// or less sets no limit.
py::tuple render_file(const SynthHost& host, const py::object& song, const std::string& output,
                      const std::string& format, bool stems, double timeout_s) {
    const SongSource source = song_source(song);
    const RenderRequest request{output, format, stems, timeout_s};
    RenderOutcome outcome;
    {
        // Other Python threads run during the render, so no Python object may be touched in this
        // scope: the song is already copied into C++ strings, and the tuple is built after the
        // lock is taken again.
        py::gil_scoped_release unlocked;
        outcome = host.render(source, request);
    }
    return py::make_tuple(outcome.ok, outcome.message);
}

}  // namespace

PYBIND11_MODULE(_kobla, m) {
    m.doc() = "Kobla's engine: loaded once, every song rendered in a child process of the loaded engine";
    // A KoblaError thrown while SynthHost loads reaches Python as this type, which an except
    // RuntimeError also catches.
    py::register_exception<KoblaError>(m, "KoblaError", PyExc_RuntimeError);
    py::class_<SynthHost>(m, "SynthHost")
        .def(py::init([](const std::string& program, const std::vector<std::string>& soundfonts, int rate,
                         int voices) {
                 return std::make_unique<SynthHost>(SynthOptions{program, soundfonts, rate, voices});
             }),
             py::arg("program"), py::arg("soundfonts"), py::arg("rate"), py::arg("voices"))
        .def("render_file", &render_file, py::arg("song"), py::arg("output"), py::arg("format") = "",
             py::arg("stems") = false, py::arg("timeout") = 0.0,
             "Renders song (a path or bytes) into output: (ok, messages).")
        .def_property_readonly("rate", &SynthHost::rate)
        .def_property_readonly("channels", &SynthHost::channels);
    m.def("format_known", &synth_format_known, py::arg("format"));
}
