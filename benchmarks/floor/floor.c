/* The conversion floor: what any native batch call over Python input pays
   before it does its own work. Each function iterates its argument exactly
   like a batch call does (the iterator protocol), reads every item's buffer
   and folds its bytes so that every byte is actually loaded, and nothing
   more. Benchmark-only; not part of _vorp.

   The MinHash floor adds the hashing its item rule cannot do without: per
   item, one XXH3_64bits_withSeed call for every slot seed, and the minimum. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

/* Eight bytes per step (a byte-at-a-time loop would cost more than hashing
   a short key does, and inflate the floor). */
static uint64_t fold(const unsigned char* p, Py_ssize_t n) {
  uint64_t acc = (uint64_t)n;
  Py_ssize_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    acc += word;
  }
  for (; i < n; ++i) acc += p[i];
  return acc;
}

/* Calls visit(data, len, context) with the UTF-8 text or bytes of every
   str or bytes item of an iterable; 0, or -1 with an exception set. */
static int each_item(PyObject* items, void (*visit)(const char*, Py_ssize_t, void*), void* context) {
  PyObject* it = PyObject_GetIter(items);
  if (it == NULL) return -1;
  PyObject* item;
  while ((item = PyIter_Next(it)) != NULL) {
    const char* data;
    Py_ssize_t len;
    if (PyUnicode_Check(item)) {
      data = PyUnicode_AsUTF8AndSize(item, &len);
    } else if (PyBytes_AsStringAndSize(item, (char**)&data, &len) < 0) {
      data = NULL;
    }
    Py_DECREF(item);
    if (data == NULL) {
      Py_DECREF(it);
      return -1;
    }
    visit(data, len, context);
  }
  Py_DECREF(it);
  return PyErr_Occurred() ? -1 : 0;
}

static void fold_into(const char* data, Py_ssize_t len, void* acc) {
  *(uint64_t*)acc += fold((const unsigned char*)data, len);
}

/* str and bytes items: their UTF-8 text or bytes. */
static PyObject* read_items(PyObject* self, PyObject* items) {
  uint64_t acc = 0;
  if (each_item(items, fold_into, &acc) < 0) return NULL;
  return PyLong_FromUnsignedLongLong(acc);
}

struct Signature {
  uint64_t* slots;
  unsigned long long num_hashes;
  unsigned long long seed;
};

/* MinHash's item rule, one XXH3 call per slot seed. */
static void hash_into(const char* data, Py_ssize_t len, void* signature) {
  const struct Signature* sig = signature;
  uint64_t s = sig->seed;
  for (unsigned long long i = 0; i < sig->num_hashes; ++i, s += 0x9E3779B97F4A7C15ULL) {
    const uint64_t v = XXH3_64bits_withSeed(data, (size_t)len, s);
    sig->slots[i] = v < sig->slots[i] ? v : sig->slots[i];
  }
}

/* minhash(documents, num_hashes, seed=0): one MinHash signature per
   document (an iterable of str/bytes items), each made in the same reused
   row; returns the sum of the rows' first slots. A batch update of one
   MinHash is minhash([items], num_hashes). */
static PyObject* minhash(PyObject* self, PyObject* args) {
  PyObject* documents;
  unsigned long long num_hashes, seed = 0;
  if (!PyArg_ParseTuple(args, "OK|K", &documents, &num_hashes, &seed)) return NULL;
  if (num_hashes == 0 || num_hashes > PY_SSIZE_T_MAX / 8) {
    PyErr_SetString(PyExc_ValueError, "num_hashes out of range");
    return NULL;
  }
  struct Signature sig = {PyMem_Malloc(num_hashes * 8), num_hashes, seed};
  if (sig.slots == NULL) return PyErr_NoMemory();
  PyObject* it = PyObject_GetIter(documents);
  if (it == NULL) {
    PyMem_Free(sig.slots);
    return NULL;
  }
  uint64_t acc = 0;
  PyObject* document;
  while ((document = PyIter_Next(it)) != NULL) {
    memset(sig.slots, 0xFF, num_hashes * 8);
    const int failed = each_item(document, hash_into, &sig);
    Py_DECREF(document);
    if (failed) break;
    acc += sig.slots[0];
  }
  Py_DECREF(it);
  PyMem_Free(sig.slots);
  if (PyErr_Occurred()) return NULL;
  return PyLong_FromUnsignedLongLong(acc);
}

/* A sequence of Python ints as unsigned 64-bit values. */
static PyObject* read_u64(PyObject* self, PyObject* items) {
  PyObject* it = PyObject_GetIter(items);
  if (it == NULL) return NULL;
  uint64_t acc = 0;
  PyObject* item;
  while ((item = PyIter_Next(it)) != NULL) {
    unsigned long long v = PyLong_AsUnsignedLongLong(item);
    Py_DECREF(item);
    if (v == (unsigned long long)-1 && PyErr_Occurred()) {
      Py_DECREF(it);
      return NULL;
    }
    acc += v;
  }
  Py_DECREF(it);
  if (PyErr_Occurred()) return NULL;
  return PyLong_FromUnsignedLongLong(acc);
}

/* A contiguous buffer of unsigned 64-bit values (a numpy uint64 array). */
static PyObject* read_u64_buffer(PyObject* self, PyObject* obj) {
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_C_CONTIGUOUS) < 0) return NULL;
  uint64_t acc = 0;
  const unsigned char* p = view.buf;
  for (Py_ssize_t i = 0; i + 8 <= view.len; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    acc += v;
  }
  PyBuffer_Release(&view);
  return PyLong_FromUnsignedLongLong(acc);
}

static PyMethodDef methods[] = {
    {"read_items", read_items, METH_O, "Iterate str/bytes items and read every byte."},
    {"read_u64", read_u64, METH_O, "Iterate ints and convert each to uint64."},
    {"read_u64_buffer", read_u64_buffer, METH_O, "Sum a contiguous uint64 buffer."},
    {"minhash", minhash, METH_VARARGS, "MinHash signatures of documents, one XXH3 call per item and slot."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_floor", NULL, -1, methods};

PyMODINIT_FUNC PyInit__floor(void) { return PyModule_Create(&module); }
