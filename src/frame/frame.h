// The binding frame: every Python-visible method, getter and slot of every
// class goes through the trampolines below. A bound function is plain C++
// over native types; the frame binds the arguments by name, takes access to
// the instance (the borrow flag), converts the arguments, releases the GIL
// for batch calls, converts the result and turns C++ errors into Python
// exceptions. A class registers each member with one line of ClassDef,
// whose docstring is checked against the bound function as it compiles
// (frame/checked.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/args.h"
#include "frame/checked.h"
#include "frame/declaration.h"
#include "frame/instance.h"
#include "frame/python.h"
#include "frame/results.h"
#include "frame/signature.h"
#include "utils/errors.h"

namespace vorp {

// Parameter lists of bound callables: free functions, or member functions
// of the state record (whose object parameter comes first).
template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Params = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Params = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> {
  using Params = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> {};

// Sets the Python error for a C++ exception in flight. Must be called from a
// catch block with the GIL held.
void set_python_error_from_current();

// Runs fn, turning any C++ exception into a Python error and `fail`.
template <class R, class Fn>
R guarded(R fail, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    set_python_error_from_current();
    return fail;
  }
}

// Calls fn(), optionally with the GIL released, and converts its result.
template <bool ReleaseGil, class Fn>
PyObject* call_and_convert(Fn&& fn) {
  using R = decltype(fn());
  if constexpr (ReleaseGil) {
    PyThreadState* saved = PyEval_SaveThread();
    if constexpr (std::is_void_v<R>) {
      try {
        fn();
      } catch (...) {
        PyEval_RestoreThread(saved);
        throw;
      }
      PyEval_RestoreThread(saved);
      return Py_NewRef(Py_None);
    } else {
      std::optional<R> result;
      try {
        result.emplace(fn());
      } catch (...) {
        PyEval_RestoreThread(saved);
        throw;
      }
      PyEval_RestoreThread(saved);
      return to_py(std::move(*result));
    }
  } else if constexpr (std::is_void_v<R>) {
    fn();
    return Py_NewRef(Py_None);
  } else {
    return to_py(fn());
  }
}

// Binds the Python arguments of a call to the parameters of its signature,
// then converts them into holders for Params, items last.
template <class... P>
struct BoundArgs {
  std::tuple<typename Arg<Plain<P>>::Holder...> holders;
  std::array<PyObject*, sizeof...(P) + 1> slots{};  // the argument of each parameter, borrowed

  // Throws PythonErrorSet (TypeError) on a count or keyword mismatch.
  void bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!sig.bind(args, nargs, kwnames, slots.data())) throw PythonErrorSet{};
  }
  void bind(const Signature& sig, PyObject* args, PyObject* kwargs) {
    if (!sig.bind(args, kwargs, slots.data())) throw PythonErrorSet{};
  }

  // state: the instance of a method call, for converters that need it.
  template <class State = void>
  void convert(const Signature& sig, const State* state = nullptr) {
    convert_pass<false>(sig, slots.data(), state, std::index_sequence_for<P...>{});
    convert_pass<true>(sig, slots.data(), state, std::index_sequence_for<P...>{});
  }

  // The part of conversion that needs no GIL, run after it is released
  // and before the bound function; it may still refuse the input.
  void complete_unlocked() { complete_all(std::index_sequence_for<P...>{}); }

  template <class Fn, class... Front>
  decltype(auto) apply(Fn&& fn, Front&&... front) {
    return apply_impl(std::forward<Fn>(fn), std::index_sequence_for<P...>{}, std::forward<Front>(front)...);
  }

 private:
  template <bool Deferred, class State, size_t... I>
  void convert_pass([[maybe_unused]] const Signature& sig, [[maybe_unused]] PyObject** slots,
                    [[maybe_unused]] const State* state, std::index_sequence<I...>) {
    (convert_one<Deferred, I, Plain<P>>(sig, slots, state), ...);
  }

  template <bool Deferred, size_t I, class T, class State>
  void convert_one(const Signature& sig, PyObject** slots, [[maybe_unused]] const State* state) {
    if constexpr (Arg<T>::kDeferred == Deferred) {
      try {
        if constexpr (requires { typename Arg<T>::State; }) {
          static_assert(std::is_base_of_v<typename Arg<T>::State, State>, "converter needs the instance");
          Arg<T>::convert(slots[I], std::get<I>(holders), *state);
        } else {
          Arg<T>::convert(slots[I], std::get<I>(holders));
        }
      } catch (const PythonErrorSet&) {
        if constexpr (Arg<T>::kWrapTypeError) wrap_argument_type_error(sig.params[I].name);
        throw;
      }
    }
  }

  template <size_t... I>
  void complete_all(std::index_sequence<I...>) {
    (complete_one<Plain<P>>(std::get<I>(holders)), ...);
  }
  template <class T, class H>
  static void complete_one([[maybe_unused]] H& holder) {
    if constexpr (requires { Arg<T>::unlocked(holder); }) Arg<T>::unlocked(holder);
  }

  template <class Fn, size_t... I, class... Front>
  decltype(auto) apply_impl(Fn&& fn, std::index_sequence<I...>, Front&&... front) {
    return std::invoke(fn, std::forward<Front>(front)..., Arg<Plain<P>>::get(std::get<I>(holders))...);
  }
};

template <class Tuple>
struct Bound;
template <class... P>
struct Bound<std::tuple<P...>> {
  using Type = BoundArgs<P...>;
};
template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using Type = std::tuple<Rest...>;
};
template <>
struct DropFirst<std::tuple<>> {
  using Type = std::tuple<>;
};

// One Signature per registered (class, name, function).
template <class S, FixedString Name, auto Fn>
inline Signature signature_of;

template <class S, FixedString Name, auto Fn, bool ReleaseGil>
PyObject* method_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using Traits = FnTraits<decltype(Fn)>;
  using SelfParam = std::tuple_element_t<0, typename Traits::Params>;
  using Args = typename Bound<typename DropFirst<typename Traits::Params>::Type>::Type;
  // A member of the state record, or of a class it derives from (the reads
  // a structure shares with its views).
  static_assert(std::is_base_of_v<Plain<SelfParam>, S>, "first parameter must be the state record");
  constexpr bool kExclusive = !std::is_const_v<std::remove_reference_t<SelfParam>>;
  const Signature& sig = signature_of<S, Name, Fn>;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    auto* inst = as_instance<S>(self);
    Borrow borrow;  // given back after the arguments
    Args bound;
    bound.bind(sig, args, nargs, kwnames);
    if constexpr (kExclusive) {
      borrow.exclusive(inst->borrow);
    } else {
      shared_state(inst, borrow);
    }
    bound.convert(sig, &inst->state);
    return call_and_convert<ReleaseGil>([&]() -> decltype(auto) {
      bound.complete_unlocked();
      return bound.apply(Fn, inst->state);
    });
  });
}

template <class S, FixedString Name, auto Fn>
PyObject* static_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using Args = typename Bound<typename FnTraits<decltype(Fn)>::Params>::Type;
  const Signature& sig = signature_of<S, Name, Fn>;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    Args bound;
    bound.bind(sig, args, nargs, kwnames);
    bound.convert(sig);
    return call_and_convert<false>([&]() -> decltype(auto) { return bound.apply(Fn); });
  });
}

template <class S, auto Fn>
PyObject* constructor_trampoline(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  using Args = typename Bound<typename FnTraits<decltype(Fn)>::Params>::Type;
  const Signature& sig = signature_of<S, "__new__", Fn>;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    Args bound;
    bound.bind(sig, args, kwargs);
    bound.convert(sig);
    return new_instance<S>(bound.apply(Fn));
  });
}

// EvenClosed: the getter answers for a closed state too (its path, whether
// it is closed), so Fn must not read what closing releases.
template <class S, auto Fn, bool EvenClosed = false>
PyObject* getter_trampoline(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    auto* inst = as_instance<S>(self);
    Borrow borrow;
    if constexpr (EvenClosed) {
      borrow.shared(inst->borrow);
      return to_py(std::invoke(Fn, inst->state));
    } else {
      return to_py(std::invoke(Fn, shared_state(inst, borrow)));
    }
  });
}

// A closed state shows as "<closed Name>".
template <class S, auto Fn>
PyObject* repr_trampoline(PyObject* self) {
  if constexpr (requires(const S& s) { s.closed(); }) {
    if (as_instance<S>(self)->state.closed()) return PyUnicode_FromFormat("<closed %s>", PyClass<S>::name);
  }
  return getter_trampoline<S, Fn>(self, nullptr);
}

// len(): a length of 2**63 or more cannot be a Python length.
template <class S, auto Fn>
Py_ssize_t length_trampoline(PyObject* self) {
  return guarded<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    Borrow borrow;
    uint64_t n = std::invoke(Fn, shared_state(as_instance<S>(self), borrow));
    if (n > static_cast<uint64_t>(PY_SSIZE_T_MAX)) {
      PyErr_SetNone(PyExc_OverflowError);
      throw PythonErrorSet{};
    }
    return static_cast<Py_ssize_t>(n);
  });
}

// The single argument of `in` and `obj[key]`, converted like a parameter
// named "item".
inline constexpr FixedString kKeyDeclaration = "(item)";

template <class S, auto Fn>
PyObject* call_with_key(PyObject* self, PyObject* key) {
  using Params = typename DropFirst<typename FnTraits<decltype(Fn)>::Params>::Type;
  using Args = typename Bound<Params>::Type;
  check_declaration<kKeyDeclaration, false, false, Params>();
  static const Signature sig = Signature::from("", declaration_of<kKeyDeclaration>);
  auto* inst = as_instance<S>(self);
  Borrow borrow;
  shared_state(inst, borrow);
  Args bound;
  bound.slots[0] = key;
  bound.convert(sig, &inst->state);
  return to_py(bound.apply(Fn, inst->state));
}

template <class S, auto Fn>
int contains_trampoline(PyObject* self, PyObject* key) {
  return guarded<int>(-1, [&]() -> int {
    PyObject* result = call_with_key<S, Fn>(self, key);
    int truth = result == Py_True;
    Py_DECREF(result);
    return truth;
  });
}

template <class S, auto Fn>
PyObject* subscript_trampoline(PyObject* self, PyObject* key) {
  return guarded<PyObject*>(nullptr, [&] { return call_with_key<S, Fn>(self, key); });
}

// Binary operators: an operand of another type, or one that cannot be
// accessed right now, yields NotImplemented so Python tries the other side.
// In place, the left operand is held exclusively and returned itself.
template <class S, auto Fn, bool InPlace>
PyObject* operator_trampoline(PyObject* left, PyObject* right) {
  if (!is_instance<S>(left) || !is_instance<S>(right)) Py_RETURN_NOTIMPLEMENTED;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    auto* a = as_instance<S>(left);
    auto* b = as_instance<S>(right);
    Borrow left_access, right_access;
    try {
      if constexpr (InPlace) {
        left_access.exclusive(a->borrow);
      } else {
        left_access.shared(a->borrow);
      }
      right_access.shared(b->borrow);
    } catch (const Error&) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    if constexpr (InPlace) {
      std::invoke(Fn, a->state, b->state);
      return Py_NewRef(left);
    } else {
      return to_py(std::invoke(Fn, a->state, b->state));
    }
  });
}

// A context manager over a state that can be closed: `with x:` refuses a
// closed one as any read does and gives x itself; leaving the block closes
// it, exceptions passing through.
template <class S>
PyObject* enter_trampoline(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    Borrow borrow;
    shared_state(as_instance<S>(self), borrow);
    return Py_NewRef(self);
  });
}

template <class S, auto Close>
PyObject* exit_trampoline(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    auto* inst = as_instance<S>(self);
    Borrow borrow;
    borrow.exclusive(inst->borrow);
    std::invoke(Close, inst->state);
    return Py_NewRef(Py_False);
  });
}

// Builds one heap type. Tables live for the process: the type keeps
// pointers into them.
template <BoundClass S>
class ClassDef {
 public:
  // The class docstring is completed by constructor(), which brings the
  // text signature.
  ClassDef(const char* name, const char* description) : name_(name), description_(description) {
    PyClass<S>::name = name;
  }

  // Sig: the constructor's text signature, "(capacity, seed=0)".
  template <FixedString Sig, auto Fn>
  void constructor() {
    check_declaration<Sig, false, false, typename FnTraits<decltype(Fn)>::Params>();
    doc_ = new std::string(std::string(name_) + Sig.text + "\n--\n\n" + description_);
    signature_of<S, "__new__", Fn> = Signature::from(name_, declaration_of<Sig>);
    slot(Py_tp_new, reinterpret_cast<void*>(&constructor_trampoline<S, Fn>));
  }

  // Doc: the docstring, "add($self, item)\n--\n\nSummary.", or only its
  // text signature with the rest given at run time as `summary`.
  template <FixedString Doc, auto Fn>
  void method(const char* summary = nullptr) {
    add_method<Doc, Fn, true>(&method_trampoline<S, name_of<Doc>(), Fn, false>, 0, summary);
  }

  // Converts its input with the GIL held, then runs Fn without it.
  template <FixedString Doc, auto Fn>
  void batch() {
    add_method<Doc, Fn, true>(&method_trampoline<S, name_of<Doc>(), Fn, true>, 0);
  }

  // Doc without $self: "load(path)\n--\n\nSummary." (or a run-time summary, as above).
  template <FixedString Doc, auto Fn>
  void static_method(const char* summary = nullptr) {
    add_method<Doc, Fn, false>(&static_trampoline<S, name_of<Doc>(), Fn>, METH_STATIC, summary);
  }

  // The six persistence calls over the format F (utils/persistence.h), each
  // with its summary: to_bytes, from_bytes, to_json, from_json, save, load.
  // Defined with their bodies in frame/common_methods.h.
  template <class F>
  void persistence(const char* to_bytes, const char* from_bytes, const char* to_json, const char* from_json,
                   const char* save, const char* load);

  template <FixedString Name, auto Fn>
  void getter(const char* doc) {
    getters_->push_back({Name.text, &getter_trampoline<S, Fn>, nullptr, doc, nullptr});
  }
  // A getter that a closed state answers too.
  template <FixedString Name, auto Fn>
  void status_getter(const char* doc) {
    getters_->push_back({Name.text, &getter_trampoline<S, Fn, true>, nullptr, doc, nullptr});
  }

  template <auto Fn>
  void len() {
    slot(Py_sq_length, reinterpret_cast<void*>(&length_trampoline<S, Fn>));
  }
  template <auto Fn>
  void contains() {
    slot(Py_sq_contains, reinterpret_cast<void*>(&contains_trampoline<S, Fn>));
  }
  template <auto Fn>
  void subscript() {
    slot(Py_mp_subscript, reinterpret_cast<void*>(&subscript_trampoline<S, Fn>));
  }
  template <auto Fn>
  void repr() {
    slot(Py_tp_repr, reinterpret_cast<void*>(&repr_trampoline<S, Fn>));
    slot(Py_tp_str, reinterpret_cast<void*>(&repr_trampoline<S, Fn>));
  }
  template <auto Fn>
  void union_op() {
    slot(Py_nb_or, reinterpret_cast<void*>(&operator_trampoline<S, Fn, false>));
  }
  template <auto Fn>
  void intersection_op() {
    slot(Py_nb_and, reinterpret_cast<void*>(&operator_trampoline<S, Fn, false>));
  }
  template <auto Fn>
  void inplace_union() {
    slot(Py_nb_inplace_or, reinterpret_cast<void*>(&operator_trampoline<S, Fn, true>));
  }

  // __enter__ and __exit__ for a state that can be closed, by Close.
  template <auto Close>
  void context_manager() {
    methods_->push_back({"__enter__", &enter_trampoline<S>, METH_NOARGS, "__enter__($self, /)\n--\n\n"});
    methods_->push_back({"__exit__", &exit_trampoline<S, Close>, METH_VARARGS,
                         "__exit__($self, /, *exc_info)\n--\n\nClose, letting any exception pass."});
  }

  // Creates the type and adds it to the module and its __all__.
  void finish(PyObject* module);

 private:
  using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

  template <FixedString Doc, auto Fn, bool HasSelf>
  void add_method(FastMethod fn, int extra_flags, const char* summary = nullptr) {
    using Params = typename FnTraits<decltype(Fn)>::Params;
    using Checked = std::conditional_t<HasSelf, typename DropFirst<Params>::Type, Params>;
    check_declaration<Doc, true, HasSelf, Checked>();
    constexpr auto name = name_of<Doc>();
    signature_of<S, name, Fn> = Signature::from(std::string(name_) + "." + name.text, declaration_of<Doc>);
    // Kept for the process, like the method table.
    const char* doc = summary == nullptr
                          ? Doc.text
                          : (new std::string(std::string(Doc.text) + "\n--\n\n" + summary))->c_str();
    methods_->push_back({text_of<name>, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)),
                         METH_FASTCALL | METH_KEYWORDS | extra_flags, doc});
  }
  void slot(int id, void* fn) { slots_->push_back({id, fn}); }

  const char* name_;
  const char* description_;
  std::string* doc_ = nullptr;
  std::vector<PyMethodDef>* methods_ = new std::vector<PyMethodDef>();
  std::vector<PyGetSetDef>* getters_ = new std::vector<PyGetSetDef>();
  std::vector<PyType_Slot>* slots_ = new std::vector<PyType_Slot>();
};

// Gives a freshly built type the module's name as its __module__, replacing
// the placeholder entry. The type name stays bare (a dotted one would show in
// every interpreter message), and a bare name without __module__ in the type
// dict would make type creation warn. Steals `type` on failure.
void set_type_module(PyObject* type, PyObject* module);

// Adds `type` under `name` to the module and appends the name to __all__.
void add_class_to_module(PyObject* module, const char* name, PyObject* type);

// __reduce__ of every class with to_bytes and from_bytes: pickling and
// copy.copy/deepcopy go through the binary form, (type(self).from_bytes, (self.to_bytes(),)), so a restored
// object passes every check of from_bytes.
PyObject* reduce_through_bytes(PyObject* self, PyObject* unused);
inline constexpr const char* kReduceDoc =
    "__reduce__($self, /)\n--\n\nReturn state information for pickling.";

template <BoundClass S>
void ClassDef<S>::finish(PyObject* module) {
  if (doc_ == nullptr) throw std::logic_error(std::string(name_) + " has no constructor");
  auto has_method = [this](std::string_view name) {
    return std::any_of(methods_->begin(), methods_->end(),
                       [&](const PyMethodDef& m) { return m.ml_name == name; });
  };
  if (has_method("to_bytes") && has_method("from_bytes")) {
    methods_->push_back({"__reduce__", &reduce_through_bytes, METH_NOARGS, kReduceDoc});
  }
  methods_->push_back({nullptr, nullptr, 0, nullptr});
  // Stands in for __module__ while the type is built, see set_type_module.
  getters_->push_back({"__module__", nullptr, nullptr, nullptr, nullptr});
  getters_->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  slot(Py_tp_doc, const_cast<char*>(doc_->c_str()));
  slot(Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<S>));
  slot(Py_tp_methods, methods_->data());
  slot(Py_tp_getset, getters_->data());
  slot(0, nullptr);
  auto* spec = new PyType_Spec{name_, static_cast<int>(sizeof(Instance<S>)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots_->data()};
  PyObject* type = PyType_FromSpec(spec);
  if (type == nullptr) throw PythonErrorSet{};
  set_type_module(type, module);
  PyClass<S>::type = reinterpret_cast<PyTypeObject*>(type);
  add_class_to_module(module, name_, type);
}

}  // namespace vorp
