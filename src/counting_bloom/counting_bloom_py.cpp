// Python face of CountingBloomFilter: its table
// (counting_bloom/counting_bloom_table.h) in _vorp.
#include "counting_bloom/counting_bloom_table.h"
#include "module/classes.h"

namespace vorp {

// Instantiated with the writable class, so the table gains the constructor, adds, remove, merge
// and clear. Changes to the reads belong in the shared table, where the view picks them up too.
template <>
void register_class<CountingBloomFilter>(PyObject* module) {
  counting_bloom_table<CountingBloomFilter>(
      module, "CountingBloomFilter",
      "A Bloom filter variant that supports deletion by using counters instead of bits.\n"
      "\n"
      "Each position uses a counter (8 bits). This allows items to be removed from\n"
      "the filter, but uses more memory than a standard Bloom filter.");
}

}  // namespace vorp
