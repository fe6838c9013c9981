"""Side-by-side throughput of _vorp and its peer libraries, in one run on one
machine. Run through benchmarks/run.sh, which prepares the environment.

Every row is ns per item (lower is better) on the same data for every
library; a peer cell also shows peer/vorp (above 1 means we are faster).
Cells marked + time the peer's natural Python loop over single calls because
it has no batch call for that operation; cells marked * ran on the first
SLOW_N items only (pure-Python peers), which is still ns per item. "x floor"
is our batch call as a multiple of the conversion floor: CPython iterating the
same input and reading each item's bytes, measured by benchmarks/floor. For
MinHash's str and bytes rows the floor also hashes: one XXH3_64bits_withSeed
call per item and slot, and the minimum.
"""
import argparse
import gc
import hashlib
import importlib
import json
import os
import pickle
import platform
import random
import sys
import time

import numpy as np

import _vorp

try:
    import _floor
except ImportError:  # run without the helper: only the bytes floor is known
    _floor = None

SLOW_N = 100_000
CLASSES = ["BloomFilter", "CountingBloomFilter", "ScalableBloomFilter", "CuckooFilter", "HyperLogLog",
           "CountMinSketch", "MinHash", "TopK"]


# ---------------------------------------------------------------- data

def make_keys(n, rng, tag):
    """n distinct short ASCII str keys of 10-40 bytes."""
    words = ["user", "item", "session", "page", "click", "order", "sku", "event"]
    keys = []
    for i in range(n):
        word = words[rng.randrange(len(words))]
        key = f"{tag}{word}:{i:x}:{rng.getrandbits(40):x}"
        pad = rng.randrange(10, 41) - len(key)
        if pad > 0:
            key += "-" * pad
        keys.append(key[:40])
    return keys


TEXT_EVERY = 4
ACCENTS = ["é", "ü", "ñ", "ø", "日本", "ß", "Ω", "→", "ça", "😀"]


def with_text(keys):
    """The same keys, one in TEXT_EVERY ending in non-ASCII text instead of
    ASCII of the same UTF-8 length: every key keeps its byte length."""
    out = list(keys)
    for i in range(0, len(out), TEXT_EVERY):
        accent = ACCENTS[(i // TEXT_EVERY) % len(ACCENTS)]
        out[i] = out[i][: len(out[i]) - len(accent.encode())] + accent
    return out


# Real words: wordfreq's lists, when the package is installed (the words rows
# are left out otherwise). Taken round robin over the languages, most frequent
# first, so that every language is in the mix until its list runs out.
WORD_LANGUAGES = ["en", "de", "fr", "ru", "zh", "ar"]


def round_robin(lists, n, seen):
    """Up to n distinct words taken in turn from each list; words already in
    `seen` are skipped, and the words taken are added to it."""
    out = []
    iters = [iter(words) for words in lists]
    while iters and len(out) < n:
        alive = []
        for it in iters:
            for word in it:
                if word not in seen:
                    seen.add(word)
                    out.append(word)
                    alive.append(it)
                    break
            if len(out) == n:
                break
        iters = alive
    return out


class Words:
    """n distinct non-ASCII words and n distinct ASCII words (the ASCII words
    of every list; if fewer than n, then their capitalised forms), plus
    absent words of each kind for queries."""

    def __init__(self, n):
        import wordfreq
        lists = {lang: wordfreq.top_n_list(lang, 1_000_000) for lang in WORD_LANGUAGES}
        self.shares = {lang: (sum(not w.isascii() for w in words) / len(words), len(words))
                       for lang, words in lists.items()}
        wide = [[w for w in words if not w.isascii()] for words in lists.values()]
        narrow = [[w for w in words if w.isascii()] for words in lists.values()]
        seen = set()
        self.words = round_robin(wide, n + n // 2, seen)
        self.absent_words = self.words[n:]
        del self.words[n:]
        ascii_words = round_robin(narrow, n, seen)
        ascii_words += round_robin([[w.capitalize() for w in ascii_words]], n - len(ascii_words), seen)
        self.ascii_words = ascii_words
        self.absent_ascii = round_robin([[w.upper() for w in ascii_words]], n // 2, seen)
        if min(len(self.words), len(self.absent_words) * 2, len(ascii_words), len(self.absent_ascii) * 2) < n:
            raise ValueError(f"the word lists hold fewer than {n} words of a kind")

    def describe(self):
        """How much of each list is non-ASCII, and what the rows hold."""
        shares = ", ".join(f"{lang} {share:.0%} of {count:,}" for lang, (share, count) in self.shares.items())

        def mean_len(words, unit):
            return sum(len(w.encode()) if unit == "bytes" else len(w) for w in words) / len(words)
        return (f"real words (wordfreq): non-ASCII share per list: {shares}; "
                f"'words' rows: {len(self.words):,} non-ASCII words, round robin over the lists, "
                f"{mean_len(self.words, 'chars'):.1f} characters and {mean_len(self.words, 'bytes'):.1f} "
                f"UTF-8 bytes on average; 'ASCII words' rows: {len(self.ascii_words):,} ASCII words, "
                f"{mean_len(self.ascii_words, 'bytes'):.1f} bytes on average")


def load_words(n):
    try:
        return Words(n)
    except (ImportError, ValueError) as exc:
        print(f"  (real words rows left out: {type(exc).__name__}: {exc})", file=sys.stderr)
        return None


def fresh(items):
    """Equal keys in new objects, made outside the timing, so that no round
    (ours, a peer's or the floor's) profits from state an earlier one left
    on the key objects: a str's UTF-8 form, a cached hash(). ints cache
    nothing and numpy arrays are not key objects; they are passed as is."""
    if isinstance(items, list) and items:
        if isinstance(items[0], str):
            return [k.encode().decode() for k in items]
        if isinstance(items[0], bytes):
            return [memoryview(k).tobytes() for k in items]
    return items


class Data:
    def __init__(self, n, seed=20240501, words=True):
        rng = random.Random(seed)
        self.n = n
        self.str_keys = make_keys(n, rng, "k")
        self.text_keys = with_text(self.str_keys)
        absent = make_keys(n // 2, rng, "q")
        self.bytes_keys = [k.encode() + b"\x00" for k in make_keys(n, rng, "b")]
        absent_bytes = [k.encode() + b"\x00" for k in absent]
        # 63-bit values: every peer with an integer call accepts them.
        self.hash_array = np.frombuffer(rng.randbytes(8 * n), dtype=np.uint64) >> np.uint64(1)
        self.hash_list = self.hash_array.tolist()
        absent_hashes = (np.frombuffer(rng.randbytes(4 * n), dtype=np.uint64) >> np.uint64(1)).tolist()
        self._absent = {"str": absent, "text": with_text(absent), "bytes": absent_bytes, "hashes": absent_hashes}
        self.real = load_words(n) if words else None
        if self.real:
            self._absent.update({"ascii_words": self.real.absent_ascii, "words": self.real.absent_words,
                                 "word_bytes": [w.encode() for w in self.real.absent_words]})
        # A skewed stream for the heavy-hitter tracker: n draws from the first
        # 100k str keys with Zipf(1.1) ranks (each round gets fresh objects).
        vocab = self.str_keys[:100_000]
        ranks = (np.random.default_rng(seed).zipf(1.1, n) - 1) % len(vocab)
        self.zipf_keys = [vocab[r] for r in ranks.tolist()]
        self._cache = {}

    def inserts(self, kind, n):
        if kind in COLUMN_KINDS:
            return column_data(self, kind, n)
        if kind in WORD_KINDS:
            key = (kind, None)
            if key not in self._cache:
                real = self.real
                self._cache[key] = {"ascii_words": real.ascii_words, "words": real.words,
                                    "word_bytes": [w.encode() for w in real.words]}[kind]
            return self._cache[key][:n]
        full = {"str": self.str_keys, "text": self.text_keys, "bytes": self.bytes_keys, "hashes": self.hash_list,
                "array": self.hash_array, "zipf": self.zipf_keys}[kind]
        return full[:n]

    def queries(self, kind, n):
        """Half present, half absent, interleaved."""
        key = (kind, n)
        if key not in self._cache:
            base = "hashes" if kind == "array" else kind
            present = self.inserts(base, n)[: n // 2]
            absent = self._absent[base][: n - n // 2]
            mixed = [x for pair in zip(present, absent) for x in pair]
            self._cache[key] = np.array(mixed, dtype=np.uint64) if kind == "array" else mixed
        return self._cache[key]


# ---------------------------------------------------------------- columns

# Columnar input: the same keys as an Arrow column, which _vorp reads from
# its buffers. Peers get the column the fastest way each can take it, the
# conversion included as a user pays it: to_pylist() and their batch call,
# or to_numpy() where they take a numpy array of hashes.
COLUMN_WORKLOADS = [
    ("str column (Arrow)", "column_str", "arrow_str", False),
    ("categorical column (Arrow, 1k distinct)", "column_cat", "arrow_cat", False),
    ("hash column (Arrow uint64)", "column_hashes", "arrow_hashes", False),
]
COLUMN_KINDS = {kind for _, _, kind, _ in COLUMN_WORKLOADS}


def column_data(data, kind, n):
    key = (kind, n)
    if key not in data._cache:
        import pyarrow as pa
        if kind == "arrow_str":
            column = pa.array(data.str_keys[:n], pa.string())
        elif kind == "arrow_cat":
            indices = np.random.default_rng(7).integers(0, 1000, n, dtype=np.int32)
            column = pa.DictionaryArray.from_arrays(pa.array(indices), pa.array(data.str_keys[:1000]))
        else:
            column = pa.array(data.hash_array[:n])
        data._cache[key] = column
    return data._cache[key]


def add_column_ops(sec):
    """Adds the column rows to a section whose classes take the matching
    batch input, for _vorp and for each peer."""
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        return
    ops = sec.ops
    if "insert_str" in ops and not ops["insert_str"].loop:
        ops["column_str"] = ops["column_cat"] = Op(lambda o, d: o.update(d))
    if "insert_array" in ops:
        ops["column_hashes"] = Op(lambda o, d: o.update_hashes(d))
    for lib in sec.peers:
        if "insert_str" in lib.ops:
            lib.ops["column_str"] = lib.ops["column_cat"] = converted(lib.ops["insert_str"], lambda c: c.to_pylist())
        elif "insert_bytes" in lib.ops:  # a peer that hashes bytes only
            lib.ops["column_str"] = lib.ops["column_cat"] = converted(lib.ops["insert_bytes"], utf8_list)
        if "insert_array" in lib.ops:
            lib.ops["column_hashes"] = converted(lib.ops["insert_array"], lambda c: c.to_numpy())
        elif "insert_hashes" in lib.ops:
            lib.ops["column_hashes"] = converted(lib.ops["insert_hashes"], lambda c: c.to_pylist())
    if not any(row in WORKLOADS for row in COLUMN_WORKLOADS):
        WORKLOADS.extend(COLUMN_WORKLOADS)


def utf8_list(column):
    import pyarrow as pa
    if pa.types.is_dictionary(column.type):
        column = column.dictionary_decode()
    return column.cast(pa.binary()).to_pylist()


def converted(op, convert):
    return Op(lambda o, d: op.run(o, convert(d)), loop=op.loop)


# ---------------------------------------------------------------- timing

REPEAT = 3


def best_ns(run, prepare=None, repeat=None):
    """Best wall time of run(state) over several fresh states, in ns; the
    states are prepared outside the timing."""
    times = []
    for _ in range(repeat or REPEAT):
        state = prepare() if prepare else None
        gc.collect()
        gc.disable()
        try:
            start = time.perf_counter_ns()
            run(state)
            times.append(time.perf_counter_ns() - start)
        finally:
            gc.enable()
    return min(times)


def loop(fn):
    """The natural Python loop over a single-item call."""
    def run(obj, data):
        call = fn(obj)
        for x in data:
            call(x)
    return run


def query_loop(fn):
    def run(obj, data):
        call = fn(obj)
        return [call(x) for x in data]
    return run


# ---------------------------------------------------------------- contenders

class Op:
    """One operation of one library: run(obj, data); prefill(obj, data) fills
    a fresh instance for query rows; loop marks a Python loop; slow caps the
    item count at SLOW_N."""

    def __init__(self, run, loop=False):
        self.run = run
        self.loop = loop


class Lib:
    def __init__(self, name, make, ops, fill=None, slow=False):
        self.name = name
        self.make = make
        self.ops = ops          # workload -> Op
        self.fill = fill or {}  # kind -> fn(obj, data) used before query rows
        self.slow = slow


WORKLOADS = [
    # (row label, op key, data kind, is query, keys reused across rounds)
    ("insert str", "insert_str", "str", False),
    ("query str", "query_str", "str", True),
    # Text rows run the str operations on keys of the same lengths, some
    # non-ASCII. The reused row times keys that every round and a warm-up
    # call have seen before: what caching on the key objects is worth.
    ("insert text", "insert_str", "text", False),
    ("query text", "query_str", "text", True),
    ("insert text, reused keys", "insert_str", "text", False, True),
    # Real words of six languages (see Words): ASCII words, non-ASCII words,
    # and the same non-ASCII words as UTF-8 bytes.
    ("insert ASCII words", "insert_str", "ascii_words", False),
    ("insert words", "insert_str", "words", False),
    ("insert words as bytes", "insert_bytes", "word_bytes", False),
    ("query ASCII words", "query_str", "ascii_words", True),
    ("query words", "query_str", "words", True),
    ("insert bytes", "insert_bytes", "bytes", False),
    ("query bytes", "query_bytes", "bytes", True),
    ("insert hashes list", "insert_hashes", "hashes", False),
    ("insert hashes numpy", "insert_array", "array", False),
    ("query hashes list", "query_hashes", "hashes", True),
    ("query hashes numpy", "query_array", "array", True),
    ("add loop str", "add_str", "str", False),
    ("insert str, Zipf stream", "insert_zipf", "zipf", False),
]

WORD_KINDS = {"ascii_words", "words", "word_bytes"}
# Instances for query rows are filled through the operation on this kind.
FILL_KIND = {"array": "hashes", "text": "str", "ascii_words": "str", "words": "str", "word_bytes": "bytes"}


def vorp_ops(batch_query=True, hashes=True, query_hashes=True):
    ops = {
        "insert_str": Op(lambda o, d: o.update(d)),
        "insert_bytes": Op(lambda o, d: o.update(d)),
        "add_str": Op(loop(lambda o: o.add), loop=True),
    }
    if batch_query:
        ops["query_str"] = Op(lambda o, d: o.query_many(d))
        ops["query_bytes"] = Op(lambda o, d: o.query_many(d))
    if hashes:
        ops["insert_hashes"] = Op(lambda o, d: o.update_hashes(d))
        ops["insert_array"] = Op(lambda o, d: o.update_hashes(d))
    if query_hashes:
        ops["query_hashes"] = Op(lambda o, d: o.query_hashes(d))
        ops["query_array"] = Op(lambda o, d: o.query_hashes(d))
    return ops


def vorp_fill():
    return {"str": lambda o, d: o.update(d), "bytes": lambda o, d: o.update(d), "zipf": lambda o, d: o.update(d),
            "hashes": lambda o, d: o.update_hashes(d), "array": lambda o, d: o.update_hashes(d)}


def peer(module):
    try:
        return importlib.import_module(module)
    except ImportError:
        return None


def stable_hash(obj):
    """rbloom's documented hash for filters that are saved or shared."""
    h = hashlib.sha256(pickle.dumps(obj)).digest()
    return int.from_bytes(h[:16], "big", signed=True)


def bloom_ser_peers(n, fpr=0.01):
    out = []
    rbloom = peer("rbloom")
    if rbloom:
        def make():
            b = rbloom.Bloom(n, fpr, hash_func=stable_hash)
            b.update(FILL_KEYS[:20_000])
            return b
        out.append(Ser("rbloom (stable hash)", make, lambda o: o.save_bytes(),
                       lambda raw: rbloom.Bloom.load_bytes(raw, stable_hash)))
    fastbloom = peer("fastbloom_rs")
    if fastbloom:
        def make_fb():
            b = fastbloom.BloomFilter(n, fpr)
            b.add_str_batch(FILL_KEYS)
            return b
        out.append(Ser("fastbloom-rs", make_fb, lambda o: o.get_bytes(),
                       lambda raw: fastbloom.BloomFilter.from_bytes(raw, 7)))
    return out


def hll_ser_peers(precision):
    sketches = peer("datasketches")
    if not sketches:
        return []

    def make():
        h = sketches.hll_sketch(precision, sketches.tgt_hll_type.HLL_8)
        for key in FILL_KEYS:
            h.update(key)
        return h
    return [Ser("datasketches", make, lambda o: o.serialize_updatable(),
                lambda raw: sketches.hll_sketch.deserialize(raw))]


def cms_ser_peers(width, depth):
    sketches = peer("datasketches")
    if not sketches:
        return []

    def make():
        c = sketches.count_min_sketch(depth, width)
        for key in FILL_KEYS[:20_000]:
            c.update(key)
        return c
    return [Ser("datasketches", make, lambda o: o.serialize(),
                lambda raw: sketches.count_min_sketch.deserialize(raw))]


def bloom_peers(n, fpr=0.01):
    libs = []
    rbloom = peer("rbloom")
    if rbloom:
        libs.append(Lib("rbloom", lambda: rbloom.Bloom(n, fpr), {
            "insert_str": Op(lambda o, d: o.update(d)),
            "query_str": Op(query_loop(lambda o: o.__contains__), loop=True),
            "insert_bytes": Op(lambda o, d: o.update(d)),
            "query_bytes": Op(query_loop(lambda o: o.__contains__), loop=True),
            "insert_hashes": Op(lambda o, d: o.update(d)),
            "query_hashes": Op(query_loop(lambda o: o.__contains__), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={k: (lambda o, d: o.update(d)) for k in ("str", "bytes", "hashes")}))
    if rbloom:
        # The default hash is Python's hash(): cached per str object but salted
        # per process, so such a filter cannot be saved or shared. rbloom's
        # documented stable hash makes the comparison like for like.
        libs.append(Lib("rbloom (stable hash)", lambda: rbloom.Bloom(n, fpr, hash_func=stable_hash), {
            "insert_str": Op(lambda o, d: o.update(d)),
            "query_str": Op(query_loop(lambda o: o.__contains__), loop=True),
            "insert_bytes": Op(lambda o, d: o.update(d)),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": lambda o, d: o.update(d)}, slow=True))
    fastbloom = peer("fastbloom_rs")
    if fastbloom:
        libs.append(Lib("fastbloom-rs", lambda: fastbloom.BloomFilter(n, fpr), {
            "insert_str": Op(lambda o, d: o.add_str_batch(d)),
            "query_str": Op(lambda o, d: o.contains_str_batch(d)),
            "insert_bytes": Op(lambda o, d: o.add_bytes_batch(d)),
            "query_bytes": Op(lambda o, d: o.contains_bytes_batch(d)),
            "insert_hashes": Op(lambda o, d: o.add_int_batch(d)),
            "query_hashes": Op(lambda o, d: o.contains_int_batch(d)),
            "add_str": Op(loop(lambda o: o.add_str), loop=True),
        }, fill={"str": lambda o, d: o.add_str_batch(d), "bytes": lambda o, d: o.add_bytes_batch(d),
                 "hashes": lambda o, d: o.add_int_batch(d)}))
    mmap3 = peer("pybloomfilter")
    if mmap3:
        libs.append(Lib("pybloomfiltermmap3", lambda: mmap3.BloomFilter(n, fpr), {
            "insert_str": Op(lambda o, d: o.update(d)),
            "query_str": Op(query_loop(lambda o: o.__contains__), loop=True),
            "insert_bytes": Op(lambda o, d: o.update(d)),
            "query_bytes": Op(query_loop(lambda o: o.__contains__), loop=True),
            "insert_hashes": Op(lambda o, d: o.update(d)),
            "query_hashes": Op(query_loop(lambda o: o.__contains__), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={k: (lambda o, d: o.update(d)) for k in ("str", "bytes", "hashes")}))
    live = peer("pybloom_live")
    if live:
        libs.append(Lib("pybloom-live", lambda: live.BloomFilter(n, fpr), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.__contains__), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    probables = peer("probables")
    if probables:
        libs.append(Lib("pyprobables", lambda: probables.BloomFilter(est_elements=n, false_positive_rate=fpr), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.check), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    return libs


def counting_peers(n, fpr=0.01):
    libs = []
    fastbloom = peer("fastbloom_rs")
    if fastbloom:
        def make():
            return fastbloom.FilterBuilder(n, fpr).build_counting_bloom_filter()
        libs.append(Lib("fastbloom-rs", make, {
            "insert_str": Op(lambda o, d: o.add_str_batch(d)),
            "query_str": Op(lambda o, d: o.contains_str_batch(d)),
            "insert_bytes": Op(lambda o, d: o.add_bytes_batch(d)),
            "query_bytes": Op(lambda o, d: o.contains_bytes_batch(d)),
            "insert_hashes": Op(lambda o, d: o.add_int_batch(d)),
            "query_hashes": Op(lambda o, d: o.contains_int_batch(d)),
            "add_str": Op(loop(lambda o: o.add_str), loop=True),
        }, fill={"str": lambda o, d: o.add_str_batch(d), "bytes": lambda o, d: o.add_bytes_batch(d),
                 "hashes": lambda o, d: o.add_int_batch(d)}))
    probables = peer("probables")
    if probables:
        libs.append(Lib("pyprobables", lambda: probables.CountingBloomFilter(est_elements=n, false_positive_rate=fpr), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.check), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    return libs


def scalable_peers(n, fpr=0.01):
    libs = []
    live = peer("pybloom_live")
    if live:
        libs.append(Lib("pybloom-live", lambda: live.ScalableBloomFilter(initial_capacity=n, error_rate=fpr), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.__contains__), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    probables = peer("probables")
    if probables:
        libs.append(Lib("pyprobables", lambda: probables.ExpandingBloomFilter(est_elements=n, false_positive_rate=fpr), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.check), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    return libs


def cuckoo_peers(capacity):
    probables = peer("probables")
    if not probables:
        return []
    return [Lib("pyprobables", lambda: probables.CuckooFilter(capacity=capacity, auto_expand=True), {
        "insert_str": Op(loop(lambda o: o.add), loop=True),
        "query_str": Op(query_loop(lambda o: o.check), loop=True),
        "add_str": Op(loop(lambda o: o.add), loop=True),
    }, fill={"str": loop(lambda o: o.add)}, slow=True)]


def hll_peers(precision):
    libs = []
    sketches = peer("datasketches")
    if sketches:
        libs.append(Lib("datasketches", lambda: sketches.hll_sketch(precision, sketches.tgt_hll_type.HLL_8), {
            "insert_str": Op(loop(lambda o: o.update), loop=True),
            "insert_hashes": Op(loop(lambda o: o.update), loop=True),
            "add_str": Op(loop(lambda o: o.update), loop=True),
        }))
    sketch = peer("datasketch")
    if sketch and precision <= 16:  # its largest precision
        libs.append(Lib("datasketch", lambda: sketch.HyperLogLog(p=precision), {
            "insert_bytes": Op(loop(lambda o: o.update), loop=True),
        }, slow=True))
    return libs


def cms_peers(width, depth):
    libs = []
    bounter = peer("bounter")
    if bounter:
        libs.append(Lib("bounter", lambda: bounter.CountMinSketch(width=width, depth=depth), {
            "insert_str": Op(lambda o, d: o.update(d)),
            "query_str": Op(query_loop(lambda o: o.__getitem__), loop=True),
            "insert_bytes": Op(lambda o, d: o.update(d)),
            "query_bytes": Op(query_loop(lambda o: o.__getitem__), loop=True),
            "add_str": Op(loop(lambda o: o.increment), loop=True),
        }, fill={"str": lambda o, d: o.update(d), "bytes": lambda o, d: o.update(d)}))
    sketches = peer("datasketches")
    if sketches:
        libs.append(Lib("datasketches", lambda: sketches.count_min_sketch(depth, width), {
            "insert_str": Op(loop(lambda o: o.update), loop=True),
            "query_str": Op(query_loop(lambda o: o.get_estimate), loop=True),
            "insert_hashes": Op(loop(lambda o: o.update), loop=True),
            "query_hashes": Op(query_loop(lambda o: o.get_estimate), loop=True),
            "add_str": Op(loop(lambda o: o.update), loop=True),
        }, fill={"str": loop(lambda o: o.update), "hashes": loop(lambda o: o.update)}))
    probables = peer("probables")
    if probables:
        libs.append(Lib("pyprobables", lambda: probables.CountMinSketch(width=width, depth=depth), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.check), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    return libs


def minhash_peers(num_perm):
    libs = []
    rensa = peer("rensa")
    if rensa:
        libs.append(Lib("rensa", lambda: rensa.RMinHash(num_perm, 0), {
            "insert_str": Op(lambda o, d: o.update(d)),
            "insert_bytes": Op(lambda o, d: o.update(d)),
            "add_str": Op(loop(lambda o: lambda x: o.update([x])), loop=True),
        }))
    sketch = peer("datasketch")
    if sketch:
        libs.append(Lib("datasketch", lambda: sketch.MinHash(num_perm=num_perm), {
            "insert_bytes": Op(lambda o, d: o.update_batch(d)),
            "add_str": Op(loop(lambda o: lambda x: o.update(x.encode())), loop=True),
        }, slow=True))
    return libs


def topk_peers(k):
    libs = []
    sketches = peer("datasketches")
    if sketches:
        lg = max(3, (4 * k - 1).bit_length())
        libs.append(Lib("datasketches", lambda: sketches.frequent_strings_sketch(lg), {
            "insert_str": Op(loop(lambda o: o.update), loop=True),
            "query_str": Op(query_loop(lambda o: o.get_estimate), loop=True),
            "add_str": Op(loop(lambda o: o.update), loop=True),
            "insert_zipf": Op(loop(lambda o: o.update), loop=True),
        }, fill={"str": loop(lambda o: o.update)}))
    probables = peer("probables")
    if probables:
        libs.append(Lib("pyprobables", lambda: probables.HeavyHitters(num_hitters=k, width=2048, depth=5), {
            "insert_str": Op(loop(lambda o: o.add), loop=True),
            "query_str": Op(query_loop(lambda o: o.check), loop=True),
            "add_str": Op(loop(lambda o: o.add), loop=True),
            "insert_zipf": Op(loop(lambda o: o.add), loop=True),
        }, fill={"str": loop(lambda o: o.add)}, slow=True))
    return libs


# ---------------------------------------------------------------- sections

class Ser:
    """A peer's serialized form: make() a filled instance, dump(obj) -> bytes,
    load(raw) -> instance."""

    def __init__(self, name, make, dump, load):
        self.name = name
        self.make = make
        self.dump = dump
        self.load = load


class Section:
    def __init__(self, cls, title, make, ops, peers, serialize=False, ser_peers=(), item_floor=None):
        self.cls = cls
        self.title = title
        self.make = make
        self.ops = ops
        self.peers = peers
        self.serialize = serialize
        self.ser_peers = list(ser_peers)
        self.item_floor = item_floor  # fn(items): the floor of the str and bytes rows, if not the conversion's


def sections(n):
    out = []
    if hasattr(_vorp, "BloomFilter"):
        out.append(Section("BloomFilter", "in cache: 100k expected items, 1% (958,506 bits = 117 KiB, k=7)",
                           lambda: _vorp.BloomFilter(expected_items=100_000), vorp_ops(), bloom_peers(100_000)))
        out.append(Section("BloomFilter", "out of cache: 100M bits = 12 MiB, k=7 (peers sized 10.4M at 1%)",
                           lambda: _vorp.BloomFilter(num_bits=100_000_000, num_hashes=7), vorp_ops(),
                           bloom_peers(10_434_000), serialize=True, ser_peers=bloom_ser_peers(10_434_000)))
    if hasattr(_vorp, "CountingBloomFilter"):
        out.append(Section("CountingBloomFilter", "in cache: 100k expected items, 1%",
                           lambda: _vorp.CountingBloomFilter(expected_items=100_000), vorp_ops(),
                           counting_peers(100_000)))
        out.append(Section("CountingBloomFilter", "out of cache: 10M expected items, 1% (96M counters)",
                           lambda: _vorp.CountingBloomFilter(expected_items=10_000_000), vorp_ops(),
                           counting_peers(10_000_000), serialize=True))
    if hasattr(_vorp, "ScalableBloomFilter"):
        out.append(Section("ScalableBloomFilter", "initial capacity 100k, 1%, grows over the run",
                           lambda: _vorp.ScalableBloomFilter(initial_capacity=100_000), vorp_ops(),
                           scalable_peers(100_000), serialize=True))
    if hasattr(_vorp, "CuckooFilter"):
        cap = max(2 * n, 1024)
        out.append(Section("CuckooFilter", f"capacity {cap:,}",
                           lambda: _vorp.CuckooFilter(cap), vorp_ops(), cuckoo_peers(cap), serialize=True))
    if hasattr(_vorp, "HyperLogLog"):
        for p, where in ((14, "16 KiB registers"), (18, "256 KiB registers")):
            out.append(Section("HyperLogLog", f"precision {p} ({where})",
                               lambda p=p: _vorp.HyperLogLog(precision=p),
                               vorp_ops(batch_query=False, query_hashes=False), hll_peers(p),
                               serialize=p == 18, ser_peers=hll_ser_peers(p)))
    if hasattr(_vorp, "CountMinSketch"):
        for w, where in ((1 << 14, "in cache"), (1 << 20, "out of cache")):
            out.append(Section("CountMinSketch", f"{where}: width 2^{w.bit_length() - 1} x depth 5",
                               lambda w=w: _vorp.CountMinSketch(width=w, depth=5), vorp_ops(), cms_peers(w, 5),
                               serialize=w > 1 << 14, ser_peers=cms_ser_peers(w, 5)))
    if hasattr(_vorp, "MinHash"):
        hashing_floor = (lambda items: _floor.minhash([items], 128)) if hasattr(_floor, "minhash") else None
        out.append(Section("MinHash", "128 slots",
                           lambda: _vorp.MinHash(num_hashes=128),
                           vorp_ops(batch_query=False, query_hashes=False), minhash_peers(128), serialize=True,
                           item_floor=hashing_floor))
    if hasattr(_vorp, "TopK"):
        out.append(Section("TopK", "k = 100; str rows: every key distinct; Zipf row: 1M draws from 100k keys",
                           lambda: _vorp.TopK(100),
                           {"insert_str": Op(lambda o, d: o.update(d)),
                            "insert_zipf": Op(lambda o, d: o.update(d)),
                            "query_str": Op(lambda o, d: o.query_many(d)),
                            "add_str": Op(loop(lambda o: o.add), loop=True)},
                           topk_peers(100)))
    return out


def floor_ns(kind, data, item_floor=None):
    if kind in COLUMN_KINDS:  # no Python objects to iterate
        return None
    if item_floor is not None and kind in ("str", "text", "bytes", "zipf"):
        return best_ns(item_floor, lambda: fresh(data)) / len(data)
    if _floor is None:
        if kind == "bytes":
            return best_ns(lambda items: b"".join(items), lambda: fresh(data)) / len(data)
        return None
    fn = {"str": _floor.read_items, "text": _floor.read_items, "bytes": _floor.read_items,
          "zipf": _floor.read_items, "ascii_words": _floor.read_items, "words": _floor.read_items,
          "word_bytes": _floor.read_items, "hashes": _floor.read_u64, "array": _floor.read_u64_buffer}[kind]
    return best_ns(fn, lambda: fresh(data)) / len(data)


def measure(lib_make, op, fill, kind, is_query, data, n, reuse=False):
    items = data.queries(kind, n) if is_query else data.inserts(kind, n)

    def prepare():
        obj = lib_make()
        if is_query:
            fill(obj, data.inserts(kind, n))
        return obj, items if reuse else fresh(items)
    if reuse:
        op.run(prepare()[0], items)  # leaves whatever a call caches on its keys
    repeat = 1 if n < data.n else None
    return best_ns(lambda state: op.run(*state), prepare, repeat) / len(items)


def run_section(sec, data, args):
    n = data.n
    slow_n = min(SLOW_N, n)
    rows = []
    fills = vorp_fill()
    for label, key, kind, is_query, *reuse in WORKLOADS:
        if args.workloads and label not in args.workloads:
            continue
        if kind in WORD_KINDS and data.real is None:
            continue
        reuse = bool(reuse and reuse[0])
        ours = sec.ops.get(key)
        peer_cells = []
        for lib in sec.peers:
            op = lib.ops.get(key)
            if op is None:
                continue
            fill = lib.fill.get(FILL_KIND.get(kind, kind))
            if is_query and fill is None:
                continue
            m = slow_n if lib.slow else n
            try:
                ns = measure(lib.make, op, fill, kind, is_query, data, m, reuse)
            except Exception as exc:  # a peer that refuses this data
                print(f"  ({lib.name} {label}: {type(exc).__name__}: {exc})", file=sys.stderr)
                continue
            peer_cells.append((lib.name, ns, op.loop, lib.slow and m < n))
        if ours is None and not peer_cells:
            continue
        our_ns = None
        if ours is not None:
            try:
                our_ns = measure(sec.make, ours, fills.get(FILL_KIND.get(kind, kind)), kind, is_query, data, n, reuse)
            except Exception as exc:
                print(f"  (vorp {label}: {type(exc).__name__}: {exc})", file=sys.stderr)
        floor = None
        if ours is not None and not ours.loop and not reuse:
            items = data.queries(kind, n) if is_query else data.inserts(kind, n)
            floor = floor_ns(kind, items, sec.item_floor)
        rows.append((label, floor, our_ns, ours is not None and ours.loop, peer_cells))
    ser = serialization_rows(sec) if sec.serialize and args.serialize else []
    return rows, ser


FILL_KEYS = [f"fill-{i}" for i in range(200_000)]
ENVELOPE_CHECKSUM_SEED = 0x564F5250534B4554


def serialization_floor_ns(raw):
    """The floor of to_bytes and from_bytes: one copy of the serialized bytes
    plus one XXH3 pass over them (with the envelope's seed), each timed on its
    own and added. None without the xxhash package."""
    try:
        import xxhash
    except ImportError:
        return None
    return (best_ns(lambda _: bytes(memoryview(raw)))
            + best_ns(lambda _: xxhash.xxh3_64_intdigest(raw, ENVELOPE_CHECKSUM_SEED)))


def serialization_rows(sec):
    """(name, MiB, to_bytes ns, from_bytes ns) for us and each peer."""
    rows = []
    obj = sec.make()
    if not hasattr(obj, "to_bytes"):
        return rows
    obj.update(FILL_KEYS)
    raw = obj.to_bytes()
    rows.append(("vorp", len(raw) / 2**20, best_ns(lambda _: obj.to_bytes()),
                 best_ns(lambda _: type(obj).from_bytes(raw))))
    floor = serialization_floor_ns(raw)
    if floor is not None:
        rows.append(("floor", len(raw) / 2**20, floor, floor))
    for ser in sec.ser_peers:
        try:
            peer_obj = ser.make()
            peer_raw = ser.dump(peer_obj)
            rows.append((ser.name, len(peer_raw) / 2**20, best_ns(lambda _: ser.dump(peer_obj)),
                         best_ns(lambda _: ser.load(peer_raw))))
        except Exception as exc:
            print(f"  ({ser.name} serialization: {type(exc).__name__}: {exc})", file=sys.stderr)
    return rows


# ---------------------------------------------------------------- output

def fmt_ns(ns):
    if ns is None:
        return "-"
    return f"{ns:.1f}" if ns < 1000 else f"{ns:,.0f}"


def render(sec, rows, ser, lines):
    names = []
    for *_, cells in rows:
        for name, *_ in cells:
            if name not in names:
                names.append(name)
    header = ["workload (ns/item)", "floor", "vorp", "x floor"] + names
    table = []
    for label, floor, ours, our_loop, cells in rows:
        by_name = {c[0]: c for c in cells}
        line = [label, fmt_ns(floor), fmt_ns(ours) + ("+" if our_loop else ""),
                f"{ours / floor:.2f}" if ours and floor else "-"]
        for name in names:
            if name not in by_name:
                line.append("-")
                continue
            _, ns, is_loop, capped = by_name[name]
            mark = ("+" if is_loop else "") + ("*" if capped else "")
            ratio = f" ({ns / ours:.1f}x)" if ours else ""
            line.append(f"{fmt_ns(ns)}{mark}{ratio}")
        table.append(line)
    lines.append(f"### {sec.cls} - {sec.title}")
    lines.append("")
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join("---" for _ in header) + "|")
    for line in table:
        lines.append("| " + " | ".join(line) + " |")
    if ser:
        ours = ser[0]
        lines.append("")
        lines.append("| serialization (ms per call) | MiB | to_bytes | from_bytes |")
        lines.append("|---|---|---|---|")
        for name, mib, to_ns, from_ns in ser:
            if name == "vorp":
                cells = [f"{to_ns / 1e6:.2f}", f"{from_ns / 1e6:.2f}"]
            elif name == "floor":
                name = "floor: bytes copy + XXH3 (vorp as x floor)"
                cells = [f"{to_ns / 1e6:.2f} ({ours[2] / to_ns:.2f}x)", f"{from_ns / 1e6:.2f} ({ours[3] / from_ns:.2f}x)"]
            else:
                cells = [f"{to_ns / 1e6:.2f} ({to_ns / ours[2]:.1f}x)", f"{from_ns / 1e6:.2f} ({from_ns / ours[3]:.1f}x)"]
            lines.append(f"| {name} | {mib:.2f} | " + " | ".join(cells) + " |")
    lines.append("")


def machine_facts():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "system": f"{platform.system()} {platform.release()}",
            "python": platform.python_version(), "numpy": np.__version__,
            "load": round(os.getloadavg()[0], 2) if hasattr(os, "getloadavg") else None}


def machine_line(facts):
    return (f"{facts['cpu']}, {facts['cores']} cores, {facts['system']}, Python {facts['python']}, "
            f"numpy {facts['numpy']}, load {facts['load']}")


PARAMETERS = ("num_bits", "num_counters", "num_hashes", "capacity", "precision", "width", "depth", "k")


def parameters(sec):
    """The configuration of the section's vorp instance, read from it."""
    obj = sec.make()
    out = {}
    for name in PARAMETERS:
        value = getattr(obj, name, None)
        out[name] = value() if callable(value) else value
    return {name: value for name, value in out.items() if value is not None}


def json_rows(sec, rows, ser, n):
    """The section's results as plain records, one per workload."""
    where = {"structure": sec.cls, "section": sec.title, "parameters": parameters(sec)}
    records = [{**where, "workload": label, "items": n, "floor_ns": floor, "vorp_ns": ours, "vorp_loop": our_loop,
                "peers": [{"name": name, "ns": ns, "loop": is_loop, "items": min(SLOW_N, n) if capped else n}
                          for name, ns, is_loop, capped in cells]}
               for label, floor, ours, our_loop, cells in rows]
    serialization = [{**where, "library": name, "mib": mib, "to_bytes_ns": to_ns, "from_bytes_ns": from_ns}
                     for name, mib, to_ns, from_ns in ser]
    return records, serialization


def main():
    global REPEAT
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="100k items, one repeat")
    parser.add_argument("--n", type=int, default=1_000_000, help="items per workload")
    parser.add_argument("--only", default="", help="comma-separated class names")
    parser.add_argument("--markdown", help="also write the tables to this file")
    parser.add_argument("--json", help="also write the results to this file (what benchmarks/plot.py draws)")
    parser.add_argument("--no-serialize", dest="serialize", action="store_false")
    parser.add_argument("--no-peers", dest="peers", action="store_false",
                        help="time _vorp alone (to compare two builds of it)")
    parser.add_argument("--workloads", default="",
                        help="comma-separated row labels to run (e.g. 'insert words,insert ASCII words')")
    args = parser.parse_args()
    args.workloads = {w.strip() for w in args.workloads.split(",") if w.strip()}
    n = 100_000 if args.quick else args.n
    if args.quick:
        REPEAT = 1
    only = {s for s in args.only.split(",") if s}
    facts = machine_facts()
    lines = [f"machine: {machine_line(facts)}", f"_vorp: {_vorp.__file__}", ""]
    results = {"machine": facts, "items": n, "repeat": REPEAT, "date": time.strftime("%Y-%m-%d"),
               "rows": [], "serialization": []}
    failed = os.path.join(os.path.dirname(__file__), ".venv", "peers-failed.txt")
    if os.path.exists(failed):
        with open(failed) as f:
            missing = f.read().split()
        results["peers_not_installed"] = missing
        lines.append(f"peers not installed: {', '.join(missing) if missing else 'none'}")
        lines.append("")
    word_rows = {label for label, _, kind, *_ in WORKLOADS if kind in WORD_KINDS}
    data = Data(n, words=not args.workloads or bool(args.workloads & word_rows))
    # Every object made so far (the keys, the word lists wordfreq keeps
    # cached) lives to the end: kept out of the collections best_ns runs
    # before each round, which would otherwise walk millions of them.
    gc.freeze()
    if data.real:
        results["words"] = {lang: {"non_ascii_share": share, "list_length": count}
                            for lang, (share, count) in data.real.shares.items()}
        lines += [data.real.describe(), ""]
    print("\n".join(lines), flush=True)
    for sec in sections(n):
        add_column_ops(sec)
        if only and sec.cls not in only:
            continue
        if not args.peers:
            sec.peers, sec.ser_peers = [], []
        t0 = time.perf_counter()
        rows, ser = run_section(sec, data, args)
        records, serialization = json_rows(sec, rows, ser, n)
        results["rows"].extend(records)
        results["serialization"].extend(serialization)
        chunk = []
        render(sec, rows, ser, chunk)
        chunk.append(f"({time.perf_counter() - t0:.0f} s)")
        chunk.append("")
        print("\n".join(chunk), flush=True)
        lines.extend(chunk)
    absent = [c for c in CLASSES if not hasattr(_vorp, c)]
    if absent:
        tail = f"not built in this _vorp: {', '.join(absent)}"
        print(tail)
        lines.append(tail)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(lines) + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
