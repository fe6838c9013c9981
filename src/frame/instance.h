// Layout of every Python instance: object header, borrow flag, state.
#pragma once

#include <cstdint>

#include "frame/class_list.h"
#include "frame/python.h"
#include "utils/errors.h"

namespace vorp {

template <class S>
struct Instance {
  PyObject_HEAD
      // 0 free, n > 0 shared holders, -1 exclusively held. Only touched with the
      // GIL held, so a plain word is enough.
      Py_ssize_t borrow;
  S state;
};

// The heap type of each state record, set once when the class is created.
template <class S>
struct PyClass {
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = "";
};

template <class S>
inline bool is_instance(PyObject* obj) {
  return PyClass<S>::type != nullptr && PyObject_TypeCheck(obj, PyClass<S>::type);
}

template <class S>
inline Instance<S>* as_instance(PyObject* obj) {
  return reinterpret_cast<Instance<S>*>(obj);
}

// RAII access to an instance; refusal raises RuntimeError, never waits.
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() { release(); }

  void shared(Py_ssize_t& flag) {
    if (flag < 0) throw Error(ErrorKind::kRuntime, "Already mutably borrowed");
    ++flag;
    flag_ = &flag;
  }
  void exclusive(Py_ssize_t& flag) {
    if (flag != 0) throw Error(ErrorKind::kRuntime, "Already borrowed");
    flag = -1;
    flag_ = &flag;
  }
  void release() noexcept {
    if (flag_ == nullptr) return;
    if (*flag_ < 0) {
      *flag_ = 0;
    } else {
      --*flag_;
    }
    flag_ = nullptr;
  }

 private:
  Py_ssize_t* flag_ = nullptr;
};

// A state that can be closed (a view of a mapped file: closed() and
// close()) may not be read once closed: every shared access to it is
// refused with this ValueError. Closing takes exclusive access, so it waits
// for no reader and cannot pull the state from under a batch in flight,
// which is refused with RuntimeError instead.
inline constexpr const char* kClosedMessage = "I/O operation on closed view";

template <class S>
const S& shared_state(Instance<S>* inst, Borrow& access) {
  access.shared(inst->borrow);
  if constexpr (requires { inst->state.closed(); }) {
    if (inst->state.closed()) raise_value(kClosedMessage);
  }
  return inst->state;
}

// A new Python instance owning `state`. Throws PythonErrorSet.
template <BoundClass S>
PyObject* new_instance(S state) {
  PyTypeObject* type = PyClass<S>::type;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* obj = alloc(type, 0);
  if (obj == nullptr) throw PythonErrorSet{};
  auto* inst = as_instance<S>(obj);
  inst->borrow = 0;
  new (&inst->state) S(std::move(state));
  return obj;
}

template <class S>
void dealloc_instance(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  as_instance<S>(obj)->state.~S();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(obj);
  Py_DECREF(type);
}

}  // namespace vorp
