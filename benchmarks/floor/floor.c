/* The conversion floor: what any native batch call over Python input pays
   before it does its own work. Each function iterates its argument exactly
   like a batch call does (the iterator protocol), reads every item's buffer
   and folds its bytes so that every byte is actually loaded, and nothing
   more. Benchmark-only; not part of _vorp. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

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

/* str and bytes items: their UTF-8 text or bytes. */
static PyObject* read_items(PyObject* self, PyObject* items) {
  PyObject* it = PyObject_GetIter(items);
  if (it == NULL) return NULL;
  uint64_t acc = 0;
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
      return NULL;
    }
    acc += fold((const unsigned char*)data, len);
  }
  Py_DECREF(it);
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
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_floor", NULL, -1, methods};

PyMODINIT_FUNC PyInit__floor(void) { return PyModule_Create(&module); }
