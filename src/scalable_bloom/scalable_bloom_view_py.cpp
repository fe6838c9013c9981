// Python face of ScalableBloomFilterView: the table of ScalableBloomFilter's
// reads (scalable_bloom/scalable_bloom_table.h) in vorp._native.
#include "package/classes.h"
#include "scalable_bloom/scalable_bloom_table.h"

namespace vorp {

template <>
void register_class<ScalableBloomFilterView>(PyObject* module) {
  scalable_bloom_table<ScalableBloomFilterView>(
      module, "ScalableBloomFilterView",
      "A ScalableBloomFilter saved to a file, read in place: vorp.open(path) maps\n"
      "the file and answers every read of ScalableBloomFilter from it, with the same\n"
      "results as ScalableBloomFilter.load(path); copy() gives an ordinary\n"
      "ScalableBloomFilter.");
}

}  // namespace vorp
