// Entry of _vorp: the module and its eight classes, in their fixed order.
#include "frame/module.h"
#include "module/classes.h"

namespace vorp {
namespace {

void fill(PyObject* module) { ModuleDef(module).classes(VorpClasses{}); }

ModuleOnce the_module("_vorp", "Probabilistic data structures for Python, implemented natively.", fill);

}  // namespace
}  // namespace vorp

PyMODINIT_FUNC PyInit__vorp(void) { return vorp::the_module.init(); }
