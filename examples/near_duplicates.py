"""Near-duplicate files in the Python standard library's own sources.

Every .py file becomes the set of its shingles (each pair of consecutive
non-blank lines, spaces stripped), all files get their MinHash signatures in
one call on every core, and a MinHashLSH index finds the pairs of files whose
signatures estimate a Jaccard similarity of at least the threshold, without
comparing every pair. Run: python examples/near_duplicates.py [--threshold 0.8]
"""
import argparse
import pathlib
import sysconfig
import time

import vorp


def shingles(text):
    """The distinct pairs of consecutive non-blank lines of a source text."""
    lines = [line.strip() for line in text.splitlines()]
    lines = [line for line in lines if line]
    return {a + "\n" + b for a, b in zip(lines, lines[1:])}


def sources():
    """(name relative to the library, text) of every source file of the
    standard library, installed packages left out."""
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    for path in sorted(root.rglob("*.py")):
        if "site-packages" in path.parts or "dist-packages" in path.parts:
            continue
        yield str(path.relative_to(root)), path.read_text(encoding="utf-8", errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threshold", type=float, default=0.8)
    parser.add_argument("--num-hashes", type=int, default=128)
    args = parser.parse_args()

    start = time.perf_counter()
    names, documents = [], []
    for name, text in sources():
        shingled = shingles(text)
        if len(shingled) < 20:  # nearly empty files (__init__.py, ...) are all alike
            continue
        names.append(name)
        documents.append(shingled)
    signatures = vorp.minhash_signatures(documents, args.num_hashes)
    shingled_at = time.perf_counter()

    index = vorp.MinHashLSH(threshold=args.threshold, num_hashes=args.num_hashes)
    index.insert_many(names, signatures)
    pairs = index.candidate_pairs(min_jaccard=args.threshold)
    found_at = time.perf_counter()

    by_name = dict(zip(names, signatures))
    scored = sorted((((by_name[a] == by_name[b]).mean(), a, b) for a, b in pairs), reverse=True)
    print(f"{len(names)} files, {args.num_hashes} hashes, {index.bands} bands of {index.rows} rows: "
          f"{len(pairs)} pairs at Jaccard >= {args.threshold} "
          f"(shingles and signatures {shingled_at - start:.1f} s, index and pairs {found_at - shingled_at:.2f} s)")
    for similarity, a, b in scored:
        print(f"  {similarity:.3f}  {a}  ~  {b}")


if __name__ == "__main__":
    main()
