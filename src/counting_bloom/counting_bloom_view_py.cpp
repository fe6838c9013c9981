// Python face of CountingBloomFilterView: the table of CountingBloomFilter's
// reads (counting_bloom/counting_bloom_table.h) in vorp._native.
#include "counting_bloom/counting_bloom_table.h"
#include "package/classes.h"

namespace vorp {

template <>
void register_class<CountingBloomFilterView>(PyObject* module) {
  counting_bloom_table<CountingBloomFilterView>(
      module, "CountingBloomFilterView",
      "A CountingBloomFilter saved to a file, read in place: vorp.open(path) maps\n"
      "the file and answers every read of CountingBloomFilter from it, with the same\n"
      "results as CountingBloomFilter.load(path); copy() gives an ordinary\n"
      "CountingBloomFilter.");
}

}  // namespace vorp
