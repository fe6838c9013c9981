"""Independent model of the Bloom-type hashing, built on the xxhash package.

Used by the tests to predict exactly which positions an item or a caller
hash touches, without going through the extension.
"""

import struct

import xxhash

GAMMA = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1
HEADER = 21  # envelope header before every payload


def item_pair(data, seed=0):
    if isinstance(data, str):
        data = data.encode()
    return (
        xxhash.xxh3_64_intdigest(data, seed=seed),
        xxhash.xxh3_64_intdigest(data, seed=(seed + GAMMA) & MASK),
    )


def splitmix64(x):
    z = (x + GAMMA) & MASK
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def caller_pair(h, seed=0):
    h2 = splitmix64(h ^ ((seed + GAMMA) & MASK))
    return splitmix64(h ^ seed), h2 or GAMMA


def probes(pair, m, k):
    h1, h2 = pair
    return [((h1 + i * h2) & MASK) % m for i in range(k)]


def envelope(tag, version, payload):
    """Wraps a payload the way to_bytes does (length and checksum fixed up)."""
    checksum = xxhash.xxh3_64_intdigest(payload, seed=0x564F5250534B4554)
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), checksum) + payload
