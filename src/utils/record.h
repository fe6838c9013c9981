// How a state record declares its persistent fields, once, for every codec.
//
// A record is a plain struct with a static `kName` and a member template
// `describe` listing its fields in declared order:
//
//   struct ExampleData {
//     static constexpr const char* kName = "ExampleData";
//     uint8_t version = 2;
//     std::vector<Item> items;            // Item is itself a record
//     std::optional<uint64_t> capacity;
//     uint64_t count = 0;
//     template <class V> void describe(V& v) {
//       v.field("version", version, Default{0});   // missing in JSON -> 0
//       v.field("items", items);
//       v.field("capacity", capacity);
//       v.field("count", count, kSize);            // JSON errors say "usize"
//     }
//   };
//
// The same `describe` drives the binary payload writer and reader and the
// JSON writer and reader. Supported field types: uint8_t, uint16_t,
// uint32_t, uint64_t, int64_t, double, bool, std::string, std::vector<T>,
// std::optional<T>, std::array<T, N>, nested records, WordRows (a table
// of u64 rows in one block, utils/word_rows.h) and, for writing, FieldRef<T>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vorp {

// Marks a uint64_t field that is a size or index (named "usize" in JSON errors).
struct SizeTag {};
inline constexpr SizeTag kSize{};

// Value a field takes when JSON leaves it out (missing key, or missing
// trailing element of the array form).
struct Default {
  uint64_t value;
};

// What a codec learns about a field besides its name and type.
struct FieldOptions {
  bool is_size = false;
  bool has_default = false;
  uint64_t default_value = 0;
};

// Adapts a generic callable `fn(name, value, options)` to the three
// spellings of `field(...)` that records use in `describe`.
template <class Fn>
struct FieldLister {
  Fn& fn;
  template <class T>
  void field(const char* name, T& value) {
    fn(name, value, FieldOptions{});
  }
  template <class T>
  void field(const char* name, T& value, SizeTag) {
    static_assert(std::is_same_v<T, uint64_t>, "size fields are stored as uint64_t");
    fn(name, value, FieldOptions{true, false, 0});
  }
  template <class T>
  void field(const char* name, T& value, Default d) {
    static_assert(std::is_integral_v<T>, "defaults are supported for integer fields");
    fn(name, value, FieldOptions{false, true, d.value});
  }
};

// A field written from a value that lives elsewhere: a record built as a
// view of a state (a format's to_record) refers to the state's large arrays
// instead of copying them. Writers only; the record read back holds a T.
template <class T>
struct FieldRef {
  const T* target = nullptr;
};

template <class T>
concept Record = requires(T& r) {
  { T::kName } -> std::convertible_to<const char*>;
};

template <class T>
struct VectorField : std::false_type {};
template <class T, class A>
struct VectorField<std::vector<T, A>> : std::true_type {};
template <class T>
struct RefField : std::false_type {};
template <class T>
struct RefField<FieldRef<T>> : std::true_type {};
template <class T>
struct OptionalField : std::false_type {};
template <class T>
struct OptionalField<std::optional<T>> : std::true_type {};
template <class T>
struct ArrayField : std::false_type {};
template <class T, size_t N>
struct ArrayField<std::array<T, N>> : std::true_type {};

// Integer field types a record may hold (bool is not one of them).
template <class T>
inline constexpr bool kIsInteger =
    std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>;

// Types whose binary encoding is their own memory image on a little-endian
// host, so that arrays of them are copied in bulk: the integer field types,
// and records that declare `static constexpr bool kEncodedAsMemory = true`
// (fixed-width integer fields in declared order, no padding).
template <class T>
consteval bool copies_as_bytes() {
  if constexpr (kIsInteger<T>) {
    return true;
  } else if constexpr (requires { T::kEncodedAsMemory; }) {
    static_assert(std::has_unique_object_representations_v<T>, "a record copied as bytes has no padding");
    return T::kEncodedAsMemory;
  } else {
    return false;
  }
}
template <class T>
inline constexpr bool kCopiesAsBytes = copies_as_bytes<T>();

// Calls fn(name, field, options) for each field in declared order.
template <class R, class Fn>
void for_each_field(R& record, Fn&& fn) {
  FieldLister<Fn> lister{fn};
  record.describe(lister);
}

// Writers walk a const record; `describe` is non-const but only hands out
// references, which writers never modify.
template <class R, class Fn>
void for_each_field(const R& record, Fn&& fn) {
  FieldLister<Fn> lister{fn};
  const_cast<R&>(record).describe(lister);
}

// Number of fields, for "struct X with N elements".
template <class R>
size_t field_count() {
  static const size_t n = [] {
    size_t count = 0;
    R r{};
    for_each_field(r, [&](const char*, auto&, const FieldOptions&) { ++count; });
    return count;
  }();
  return n;
}

}  // namespace vorp
