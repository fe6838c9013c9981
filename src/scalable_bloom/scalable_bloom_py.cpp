// Python face of ScalableBloomFilter: its table
// (scalable_bloom/scalable_bloom_table.h) in _vorp.
#include "module/classes.h"
#include "scalable_bloom/scalable_bloom_table.h"

namespace vorp {

// Passing the filter type itself gives the table its constructor and changing methods. In the
// docstring's example, capacities of 1000, 2000, 4000 and so on total 63000 after six slices, so
// 100000 items end up in seven.
template <>
void register_class<ScalableBloomFilter>(PyObject* module) {
  scalable_bloom_table<ScalableBloomFilter>(
      module, "ScalableBloomFilter",
      "A Bloom filter that automatically scales to accommodate more items.\n"
      "\n"
      "Unlike a standard Bloom filter, it grows by adding new filter slices when\n"
      "the current one fills up, so it can hold an unknown number of items while\n"
      "keeping the target false positive rate.\n"
      "\n"
      ">>> sbf = ScalableBloomFilter(initial_capacity=1000)\n"
      ">>> sbf.update(f\"item_{i}\" for i in range(100000))\n"
      ">>> \"item_500\" in sbf\n"
      "True");
}

}  // namespace vorp
