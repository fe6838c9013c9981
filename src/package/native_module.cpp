// Entry of vorp._native, the package's second native module: its own
// classes and functions, built on the same core and the same frame as
// _vorp, whose classes it takes as arguments and gives as results.
#include "bloom/bloom.h"
#include "count_min_sketch/count_min_sketch.h"
#include "counting_bloom/counting_bloom.h"
#include "cuckoo/cuckoo.h"
#include "frame/module.h"
#include "hyperloglog/hyperloglog.h"
#include "minhash/minhash.h"
#include "package/classes.h"
#include "package/functions.h"
#include "scalable_bloom/scalable_bloom.h"
#include "topk/topk.h"

namespace vorp {
namespace {

void fill(PyObject* module) {
  ModuleDef m(module);
  m.adopt("_vorp", VorpClasses{});  // the layouts of the eight are checked here
  m.classes(NativeClasses{});
  add_functions(m);
}

ModuleOnce the_module("vorp._native", "Native parts of the vorp package beyond the classes of _vorp.", fill);

}  // namespace
}  // namespace vorp

PyMODINIT_FUNC PyInit__native(void) { return vorp::the_module.init(); }
