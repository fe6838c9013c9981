// The one place that pulls in the CPython headers, always against the
// stable ABI of 3.11 (the first limited API with the buffer protocol).
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
