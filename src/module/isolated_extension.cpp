// The module's face towards the Python host: one method, `_gencoeffs`, that
// checks its five arguments and runs one request in the calling thread.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <string>

#include "driver/gencoeffs_main.h"
#include "driver/request_boundary.h"

namespace {

const char* const keyword_names[] = {"json_file", "hdf5_file",       "frequency_file",
                                     "file_out",  "subpixel_scheme", nullptr};

PyObject* gencoeffs(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  PyObject* paths[4] = {nullptr, nullptr, nullptr, nullptr};
  int scheme = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOi:gencoeffs",
                                   const_cast<char**>(keyword_names), &paths[0], &paths[1],
                                   &paths[2], &paths[3], &scheme)) {
    return nullptr;
  }
  // One argument at a time, so only the first offending one is reported.
  // The UTF-8 buffers belong to the argument objects, alive for the call.
  const char* texts[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < 4; ++i) {
    if (!PyUnicode_Check(paths[i])) {
      PyErr_Format(PyExc_TypeError, "Argument '%s' must be a string.", keyword_names[i]);
      return nullptr;
    }
    Py_ssize_t size = 0;
    texts[i] = PyUnicode_AsUTF8AndSize(paths[i], &size);
    if (texts[i] == nullptr) return nullptr;
    // A NUL inside the text would shorten the path that the request opens
    // or overwrites; refuse it as the newer interpreters' conversion does.
    if (std::strlen(texts[i]) != static_cast<size_t>(size)) {
      PyErr_SetString(PyExc_ValueError, "embedded null character");
      return nullptr;
    }
  }

  // Nothing thrown inside the request may cross into the interpreter.
  const vexlam::RequestOutcome outcome = vexlam::run_guarded([&]() {
    const std::string scheme_text = std::to_string(scheme);
    const char* const argv[6] = {"gencoeffs", texts[0], texts[1],
                                 texts[2],    texts[3], scheme_text.c_str()};
    return vexlam::gencoeffs_main(argv);
  });
  switch (outcome.kind) {
    case vexlam::RequestOutcome::OUT_OF_MEMORY: PyErr_NoMemory(); return nullptr;
    case vexlam::RequestOutcome::FAILED:
      PyErr_SetString(PyExc_RuntimeError, outcome.message.c_str());
      return nullptr;
    case vexlam::RequestOutcome::RETURNED: break;
  }
  if (outcome.status != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Error generating permittivity distribution.");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef module_methods[] = {
    {"_gencoeffs", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(gencoeffs)),
     METH_VARARGS | METH_KEYWORDS, "Run local subpixel gencoeffs."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "vexlam_extras._isolated_extension",
    "Subprocess-only feature extension for Vexlam extras.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__isolated_extension(void) { return PyModule_Create(&module_def); }
