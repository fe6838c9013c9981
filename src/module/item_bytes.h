// Turning Python objects into item bytes: the UTF-8 text of a str, the
// bytes of a byte sequence, otherwise the UTF-8 text of str(item).
//
// Conversion runs with the GIL held; the resulting views are read later,
// possibly with the GIL released. bytes and all-ASCII str are not copied: we
// keep a reference and point into their buffers. Other text is encoded into
// scratch memory (see frame/text.h), and anything that could change under us
// (bytearray, lists of ints) is copied once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/iterate.h"
#include "frame/python.h"
#include "frame/text.h"
#include "input/utf8.h"
#include "module/batch.h"
#include "utils/blocks.h"
#include "utils/errors.h"

namespace vorp {

// One item, converted for a single-item call. The argument object outlives
// the call, so a view into it stays valid.
class Item {
 public:
  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() { Py_XDECREF(owner_); }

  // Throws PythonErrorSet when str(item) raises.
  void load(PyObject* obj);
  std::string_view bytes() const noexcept { return view_; }

 private:
  void use_text(PyObject* text);  // takes the reference

  std::string_view view_;
  std::string copy_;
  Utf8Text text_;
  PyObject* owner_ = nullptr;  // a str we created and may point into
};

// Which elements a batch takes: any item (its item bytes), or str only
// (TopK texts, whose argument must also be a sequence or a column).
enum class ItemRule { kAny, kText };

// The item bytes of every element of a batch argument, in order.
//
// A column (see module/column_import.h) is read from its buffers when the
// batch runs. Otherwise the argument is iterated: bytes and all-ASCII str
// items are not copied, their buffers are read in place and kept alive by a
// reference until the call ends; what could change or what we had to build
// (other text, bytearray, lists of ints, str() results) is copied into the
// arena.
template <ItemRule Rule>
class ItemViews : public Batch<std::string_view> {
 public:
  // Throws PythonErrorSet on the first failure; nothing is kept then.
  void load(PyObject* obj);
  // Checks a column's buffers before the batch reads them; needs no GIL.
  void complete() const {
    if (column_.active()) column_.check();
  }

  std::string_view operator[](size_t i) const noexcept { return column_.active() ? column_[i] : values_[i]; }
  template <class Fn>
  void for_each_counted(Fn&& fn) const {
    column_.for_each_counted(fn);
  }
  // Whether the bytes lie scattered over the heap, worth touching ahead.
  bool scattered() const noexcept { return !column_.active(); }
};

using Items = ItemViews<ItemRule::kAny>;
using Texts = ItemViews<ItemRule::kText>;

// The bytes of an exact bytes object or an all-ASCII exact str, read in
// place: true and `out` set when obj is one that needs no conversion, else
// false (Item::load then converts it).
bool read_in_place(PyObject* obj, std::string_view& out) noexcept;

// Calls sink(bytes, owner) for every element of an iterable, in order,
// after reserve(n) with the iterable's length hint. owner is the str/bytes
// element whose buffer `bytes` points into (a borrowed reference: take one
// to keep it), or nullptr when `bytes` lives only for that call (non-ASCII
// text among them: it is encoded into scratch reused by the next item). Throws
// PythonErrorSet at the first failure.
template <class Reserve, class Sink>
void for_each_item_bytes(PyObject* iterable, Reserve&& reserve, Sink&& sink) {
  PyObject* it = PyObject_GetIter(iterable);
  if (it == nullptr) throw PythonErrorSet{};
  Utf8Text text;
  drain_reserved(it, iterable, reserve, [&](PyObject* element) {
    std::string_view bytes;
    if (read_in_place(element, bytes)) {
      sink(bytes, element);
    } else if (PyUnicode_CheckExact(element)) {
      sink(text.encode(element, Surrogates::kReplace), nullptr);
    } else {
      Item item;
      item.load(element);
      sink(item.bytes(), nullptr);
    }
  });
}

}  // namespace vorp
