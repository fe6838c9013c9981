// A native module of the package: created once per process by its first
// import, filled with its classes (in the order of its class list) and its
// module-level functions, one line each:
//
//   void fill(PyObject* module) {
//     ModuleDef m(module);
//     m.adopt("_vorp", VorpClasses{});  // classes of another module used here
//     m.classes(ExampleClasses{});
//     m.function<"count_all(items, *, seed=0)\n--\n\nCount the items.", count_all>();
//   }
//
// A function is declared by its docstring like a method (without $self) and
// checked against the bound function the same way (frame/checked.h).
#pragma once

#include <cstdint>
#include <string>

#include "frame/class_list.h"
#include "frame/frame.h"
#include "frame/instance.h"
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

  // Takes the types of the classes of another module of this build (its
  // class list, in its order, which is also its __all__), so that they
  // convert as `other` arguments and as results here too. Refuses with
  // ImportError a module whose instances are laid out differently: one of
  // another build.
  template <class... S>
  void adopt(const char* module_name, ClassList<S...>) {
    PyObject* other = PyImport_ImportModule(module_name);
    if (other == nullptr) throw PythonErrorSet{};
    try {
      size_t index = 0;
      ((PyClass<S>::type = adopted_type(other, index++, sizeof...(S), sizeof(Instance<S>), PyClass<S>::name)),
       ...);
    } catch (...) {
      Py_DECREF(other);
      throw;
    }
    Py_DECREF(other);
  }

  // Doc: "name(a, b=1, *, c=None)\n--\n\nSummary."
  template <FixedString Doc, auto Fn>
  void function() {
    using Params = typename FnTraits<decltype(Fn)>::Params;
    check_declaration<Doc, true, false, Params>();
    constexpr auto name = name_of<Doc>();
    signature_of<ModuleFunction, name, Fn> = Signature::from(name.text, declaration_of<Doc>);
    add_function(new PyMethodDef{text_of<name>,
                                 reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(
                                     &static_trampoline<ModuleFunction, name, Fn>)),
                                 METH_FASTCALL | METH_KEYWORDS, Doc.text});
  }

 private:
  // Adds the function described by `def` (kept for the process) to the module.
  void add_function(PyMethodDef* def);
  // The class at `index` of the `count` in other's __all__, a new reference
  // kept for the process, checked to make instances of `size` bytes; its
  // name goes to `name`.
  PyTypeObject* adopted_type(PyObject* other, size_t index, size_t count, size_t size, const char*& name);

  PyObject* module_;
};

// The body of PyInit_<name>: the first call creates the module and runs
// `fill` on it (which throws on failure); every later call returns the same
// module. An import from another interpreter of the process is refused with
// ImportError. Lives for the process (a global), as the interpreter keeps
// the module's definition.
class ModuleOnce {
 public:
  ModuleOnce(const char* name, const char* doc, void (*fill)(PyObject* module));
  PyObject* init() noexcept;

 private:
  PyModuleDef def_;
  void (*fill_)(PyObject* module);
  PyObject* module_ = nullptr;
  int64_t interpreter_ = -1;
};

}  // namespace vorp
