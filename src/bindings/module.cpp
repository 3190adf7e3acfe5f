// Placeholder entry so the extension target links; replaced by the real
// module entry when the Python surface lands.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(zelvarn_core, m) { m.doc() = "Zelvarn Python bridge (Pybind11)"; }
