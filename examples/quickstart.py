"""A short tour: build a filter, feed it items and hashes, query it."""
import vorp

bf = vorp.BloomFilter(expected_items=100_000, false_positive_rate=0.01)
bf.update(f"user-{i}" for i in range(100_000))   # batch insert, GIL released
bf.add("alice")
bf.add_hash(0xDEADBEEF)                            # your own 64-bit hash

print(bf)
print("alice" in bf, "bob" in bf, bf.contains_hash(0xDEADBEEF))
hits = bf.query_many([f"user-{i}" for i in range(99_990, 100_010)])
print(f"{sum(hits)} of {len(hits)} probes found; fill {bf.fill_ratio():.3f}, health {bf.health()}")
