// Python face of BloomFilterView: the table of BloomFilter's reads
// (bloom/bloom_table.h) in vorp._native.
#include "bloom/bloom_table.h"
#include "package/classes.h"

namespace vorp {

template <>
void register_class<BloomFilterView>(PyObject* module) {
  bloom_table<BloomFilterView>(module, "BloomFilterView",
                               "A BloomFilter saved to a file, read in place: vorp.open(path) maps the file\n"
                               "and answers every read of BloomFilter from it, with the same results as\n"
                               "BloomFilter.load(path); copy() gives an ordinary BloomFilter.");
}

}  // namespace vorp
