/*
 * Refuses a loaded record whose slot count is zero or differs from its signature's length.
 */
#include "minhash/minhash_format.h"

#include "utils/errors.h"

namespace vorp {

void validate_data(const MinHashData& data) {
  if (data.num_hashes == 0) raise_value("num_hashes must be positive");
  if (data.signature.size() != data.num_hashes) {
    raise_value("signature length does not match num_hashes");
  }
}

}  // namespace vorp
