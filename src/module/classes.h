// The classes of the module, in registration order (also the order of
// __all__). Each register function lives beside its structure.
#pragma once

#include "module/python.h"

namespace vorp {

void register_bloom_filter(PyObject* module);
void register_counting_bloom_filter(PyObject* module);
void register_scalable_bloom_filter(PyObject* module);
void register_cuckoo_filter(PyObject* module);
void register_hyperloglog(PyObject* module);
void register_count_min_sketch(PyObject* module);
void register_minhash(PyObject* module);
void register_topk(PyObject* module);

inline void register_classes(PyObject* module) {
  using Register = void (*)(PyObject*);
  const Register in_order[] = {
      register_bloom_filter, register_counting_bloom_filter, register_scalable_bloom_filter,
      register_cuckoo_filter, register_hyperloglog, register_count_min_sketch,
      register_minhash, register_topk,
  };
  for (Register add : in_order) add(module);
}

}  // namespace vorp
