"""Reference derivations computed independently of the extension, with the
xxhash package as the hash oracle."""
import xxhash

MASK = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15


def xxh3(data: bytes, seed: int) -> int:
    return xxhash.xxh3_64_intdigest(data, seed=seed & MASK)


def splitmix64(x: int) -> int:
    z = (x + GAMMA) & MASK
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def item_pair(data: bytes, seed: int = 0):
    return xxh3(data, seed), xxh3(data, seed + GAMMA)


def caller_pair(h: int, seed: int = 0):
    h2 = splitmix64(h ^ ((seed + GAMMA) & MASK))
    return splitmix64(h ^ seed), (h2 or GAMMA)


def probes(pair, m: int, k: int):
    h1, h2 = pair
    return [((h1 + i * h2) & MASK) % m for i in range(k)]


def bloom_bits(bf):
    """The bit positions set in a BloomFilter, read from its binary form."""
    raw = bf.to_bytes()
    words = int.from_bytes(raw[21:29], "little")
    out = set()
    for w in range(words):
        value = int.from_bytes(raw[29 + 8 * w: 37 + 8 * w], "little")
        out.update(64 * w + b for b in range(64) if value >> b & 1)
    return out
