// A native module of the package: created once per process by its first
// import, filled with its classes (in the order of its class list) and its
// module-level functions, one line each:
//
//   void fill(PyObject* module) {
//     ModuleDef m(module);
//     m.classes(ExampleClasses{});
//     m.function<"count_all(items, seed=0)\n--\n\nCount the items.", count_all>();
//   }
//
// A function is declared by its docstring like a method (without $self) and
// checked against the bound function the same way (frame/checked.h).
#pragma once

#include <cstdint>
#include <string>

#include "frame/class_list.h"
#include "frame/frame.h"
#include "frame/python.h"

namespace vorp {

// Functions are keyed by this tag where methods are keyed by their class.
struct ModuleFunction {};

class ModuleDef {
 public:
  explicit ModuleDef(PyObject* module) : module_(module) {}

  // Registers each class of the list, in order.
  template <class... S>
  void classes(ClassList<S...>) {
    (register_class<S>(module_), ...);
  }

  // Doc: "name(a, b=1, c=None)\n--\n\nSummary."
  template <FixedString Doc, auto Fn>
  void function() {
    using Params = typename FnTraits<decltype(Fn)>::Params;
    check_declaration<Doc, true, false, Params>();
    constexpr auto name = name_of<Doc>();
    signature_of<ModuleFunction, name, Fn> = Signature::from(name.text, declaration_of<Doc>);
    add_function(new PyMethodDef{
        text_of<name>,
        reinterpret_cast<PyCFunction>(
            reinterpret_cast<void (*)(void)>(&static_trampoline<ModuleFunction, name, Fn>)),
        METH_FASTCALL | METH_KEYWORDS, Doc.text});
  }

 private:
  // Adds the function described by `def` (kept for the process) to the module.
  void add_function(PyMethodDef* def);
  PyObject* module_;
};

// The body of PyInit_<name>: the first call creates the module from `def`
// and runs `fill` on it (which throws on failure); every later call returns
// the same module. An import from another interpreter of the process is
// refused with ImportError. m_size of `def` is 0 rather than -1: for -1 the
// interpreter would hand a second interpreter a copy of the first one's
// module dict (our type objects) without calling PyInit, so the refusal
// would never run.
class ModuleOnce {
 public:
  ModuleOnce(PyModuleDef& def, void (*fill)(PyObject* module)) : def_(&def), fill_(fill) {}
  PyObject* init() noexcept;

 private:
  PyModuleDef* def_;
  void (*fill_)(PyObject* module);
  PyObject* module_ = nullptr;
  int64_t interpreter_ = -1;
};

}  // namespace vorp
