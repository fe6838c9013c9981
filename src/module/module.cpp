// Entry of _vorp: the module and its eight classes, in their fixed order.
#include "frame/module.h"
#include "module/classes.h"

namespace vorp {
namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_vorp",
    "Probabilistic data structures for Python, implemented natively.",
    0,  // see ModuleOnce
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void fill(PyObject* module) { ModuleDef(module).classes(VorpClasses{}); }

ModuleOnce the_module(module_def, fill);

}  // namespace
}  // namespace vorp

PyMODINIT_FUNC PyInit__vorp(void) { return vorp::the_module.init(); }
