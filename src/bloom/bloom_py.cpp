// Python face of BloomFilter: its table (bloom/bloom_table.h) in _vorp.
#include "bloom/bloom_table.h"
#include "module/classes.h"

namespace vorp {

// Passing BloomFilter as S selects the writable form of the table, with constructor, adding
// methods, merge and clear. The promise of no false negatives in the text holds because insert and
// merge only set bits, and contains tests the very positions that insert set for the same pair.
template <>
void register_class<BloomFilter>(PyObject* module) {
  bloom_table<BloomFilter>(module, "BloomFilter",
                           "A space-efficient probabilistic data structure for set membership testing.\n"
                           "\n"
                           "Bloom filters can have false positives but never false negatives: if\n"
                           "`contains` returns False the item is definitely not in the set; if it\n"
                           "returns True the item is probably in the set.\n"
                           "\n"
                           ">>> bf = BloomFilter(expected_items=10000)\n"
                           ">>> bf.add(\"hello\")\n"
                           ">>> \"hello\" in bf\n"
                           "True\n"
                           ">>> \"world\" in bf\n"
                           "False");
}

}  // namespace vorp
