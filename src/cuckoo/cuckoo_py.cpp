// Python face of CuckooFilter: its table (cuckoo/cuckoo_table.h) in _vorp.
#include "cuckoo/cuckoo_table.h"
#include "module/classes.h"

namespace vorp {

// Instantiates the shared table with the mutable CuckooFilter as S, the choice that brings in the
// constructor, the adds, remove and clear, and supplies a class docstring warning that removal
// matches fingerprints, not items.
template <>
void register_class<CuckooFilter>(PyObject* module) {
  cuckoo_table<CuckooFilter>(module, "CuckooFilter",
                             "A compact fixed-capacity membership filter with deletion support.\n"
                             "\n"
                             "As with any fingerprint-based filter, only remove items known to have\n"
                             "been inserted: removing an absent item that tests positive can delete\n"
                             "the colliding fingerprint of another item.");
}

}  // namespace vorp
