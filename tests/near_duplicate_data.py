"""Documents with planted near-duplicates, and the pairs one machine finds
among them, for the engine tests of near_duplicates."""
import random

from vorp import MinHash, MinHashLSH

THRESHOLD = 0.6
NUM_HASHES = 64


def documents(count=240, seed=11):
    """(key, shingles) rows: random word sequences, a third of them edited
    copies of an earlier one, as 3-word shingles; a few have no shingles."""
    rng = random.Random(seed)
    vocabulary = [f"w{i}" for i in range(400)]
    texts = []
    for i in range(count):
        if i >= 3 and rng.random() < 0.35:
            words = list(texts[rng.randrange(i)])
            for _ in range(rng.randrange(1, 6)):
                words[rng.randrange(len(words))] = rng.choice(vocabulary)
        else:
            words = [rng.choice(vocabulary) for _ in range(40)]
        texts.append(words)
    rows = [(i, [" ".join(words[j:j + 3]) for j in range(len(words) - 2)]) for i, words in enumerate(texts)]
    rows[5] = (5, [])
    return rows


def pairs_on_one_machine(rows, min_jaccard=THRESHOLD):
    """{frozenset((key_a, key_b)): jaccard} from MinHashLSH on one machine."""
    signatures = []
    for _, shingles in rows:
        m = MinHash(NUM_HASHES)
        m.update(shingles)
        signatures.append(m)
    index = MinHashLSH(THRESHOLD, NUM_HASHES)
    index.insert_many([key for key, _ in rows], signatures)
    position = {key: i for i, (key, _) in enumerate(rows)}
    return {frozenset((a, b)): signatures[position[a]].jaccard(signatures[position[b]])
            for a, b in index.candidate_pairs(min_jaccard=min_jaccard)}
