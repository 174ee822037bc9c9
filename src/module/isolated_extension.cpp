// placeholder: replaced by the module entry
#define PY_SSIZE_T_CLEAN
#include <Python.h>
static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "vexlam_extras._isolated_extension",
                                 "Subprocess-only feature extension for Vexlam extras.", -1,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit__isolated_extension(void) { return PyModule_Create(&module_def); }
