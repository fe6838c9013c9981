// Python face of CuckooFilterView: the table of CuckooFilter's reads
// (cuckoo/cuckoo_table.h) in vorp._native.
#include "cuckoo/cuckoo_table.h"
#include "package/classes.h"

namespace vorp {

template <>
void register_class<CuckooFilterView>(PyObject* module) {
  cuckoo_table<CuckooFilterView>(
      module, "CuckooFilterView",
      "A CuckooFilter saved to a file, read in place: vorp.open(path) maps the\n"
      "file and answers every read of CuckooFilter from it, with the same results\n"
      "as CuckooFilter.load(path); copy() gives an ordinary CuckooFilter.");
}

}  // namespace vorp
