// Declarations the frame must refuse to build. Each case is compiled on its
// own (VORP_CASE_<name>, see CMakeLists.txt) and is expected to stop at the
// check named there; the case `ok` must build, so a failure elsewhere in
// this file cannot pass for a refused declaration.
#include <cstdint>
#include <optional>
#include <string>

#include "bloom/bloom.h"
#include "frame/frame.h"
#include "frame/module.h"
#include "module/classes.h"
#include "module/item_args.h"

namespace vorp {
namespace {

// Pairs docstring signatures, passed as template arguments, with C++ functions, so that a mismatch
// between the two can be found while compiling. The functions here do no work: what counts is
// their parameter and result types, which each signature has to fit. Both declare overloads below
// switch on the same VORP_CASE_ macro, so a build holds the declarations of one case, and a class
// case leaves the module overload empty.
void add(BloomFilter&, const Item&) {}
void add_count(BloomFilter&, const Item&, uint64_t) {}
void top(const BloomFilter&, std::optional<uint64_t>) {}
void with_rate(BloomFilter&, double) {}
void take_string(BloomFilter&, const std::string&) {}
struct NotBound {};
NotBound make_unbound(const BloomFilter&) { return {}; }
uint64_t count_items(const Items&, uint64_t) { return 0; }

}  // namespace

void declare(ClassDef<BloomFilter>& c) {
#if defined(VORP_CASE_ok)
  c.method<"add($self, item)\n--\n\nAdd.", add>();
  c.method<"add_count($self, item, count=1)\n--\n\nAdd.", add_count>();
  c.method<"top($self, n=None)\n--\n\nTop.", top>();
  c.method<"rate($self, rate=0.5)\n--\n\nRate.", with_rate>();
  // The bare star is not a parameter: item and count still pair with the two C++ parameters after
  // the filter.
  c.method<"add_counted($self, item, *, count=1)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_too_many_names)
  c.method<"add($self, item, count)\n--\n\nAdd.", add>();
#elif defined(VORP_CASE_too_few_names)
  c.method<"add_count($self, item)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_swapped_names)
  // Counting names cannot catch this one, as there are two for two parameters. It takes a check of
  // each name against its type: count meets the Item, item meets the uint64_t.
  c.method<"add_count($self, count, item)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_none_default_not_optional)
  c.method<"add_count($self, item, count=None)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_optional_without_none)
  c.method<"top($self, n=5)\n--\n\nTop.", top>();
#elif defined(VORP_CASE_decimal_default_for_integer)
  c.method<"add_count($self, item, count=0.5)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_malformed_default)
  c.method<"add_count($self, item, count=lots)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_method_without_self)
  c.method<"add(item)\n--\n\nAdd.", add>();
#elif defined(VORP_CASE_unsupported_parameter)
  c.method<"take_string($self, count)\n--\n\nTake.", take_string>();
#elif defined(VORP_CASE_unsupported_result)
  c.method<"make_unbound($self)\n--\n\nMake.", make_unbound>();
#elif defined(VORP_CASE_bare_star_last)
  c.method<"add_count($self, item, count, *)\n--\n\nAdd.", add_count>();
#elif defined(VORP_CASE_bare_star_twice)
  c.method<"add_count($self, item, *, *, count=1)\n--\n\nAdd.", add_count>();
#elif !defined(VORP_CASE_function_with_self) && !defined(VORP_CASE_function_count)
#error "unknown case"
#endif
}

void declare(ModuleDef& m) {
#if defined(VORP_CASE_ok)
  m.function<"count_items(items, *, seed=0)\n--\n\nCount.", count_items>();
#elif defined(VORP_CASE_function_with_self)
  m.function<"count_items($self, items, seed=0)\n--\n\nCount.", count_items>();
#elif defined(VORP_CASE_function_count)
  // A function has no $self to set aside, so one name stands against the two parameters, Items and
  // uint64_t.
  m.function<"count_items(items)\n--\n\nCount.", count_items>();
#endif
}

}  // namespace vorp
