"""Distinct count of N integer keys with HyperLogLog: one process, Dask and
Spark (each on its local engine, two workers), against each engine's own
approximate distinct count. Prints time and relative error against the exact
count.

    python benchmarks/scale_out.py                 # 20M keys, 10M distinct
    python benchmarks/scale_out.py --n 1000000     # a quick check
    python benchmarks/scale_out.py --engines dask  # one engine only

Keys are made where they are counted (in each partition, from the row
number), so no run ships raw keys from the driver; every time includes that
generation. Engine start-up is not timed, nor is a small warm-up job that
starts each engine's Python workers and imports vorp in them.
"""
import argparse
import math
import os
import sys
import time

import numpy as np

import vorp

MULTIPLIER = 2_654_435_761  # prime: row * MULTIPLIER mod distinct spreads rows over every key
PRECISION = 14


def keys(start, stop, distinct):
    return (np.arange(start, stop, dtype=np.int64) * MULTIPLIER) % distinct


def exact_count(n, distinct):
    return min(n, distinct // math.gcd(MULTIPLIER, distinct))


def one_process(n, distinct, chunk=1_000_000):
    hll = vorp.HyperLogLog(precision=PRECISION)
    for start in range(0, n, chunk):
        hll.update(keys(start, min(n, start + chunk), distinct).tolist())
    return len(hll)


def dask_runs(n, distinct, partitions):
    import dask.dataframe as dd
    import pandas as pd
    from dask.distributed import Client, LocalCluster

    from vorp import dask as vdask

    bounds = [(n * p // partitions, n * (p + 1) // partitions) for p in range(partitions)]

    def partition(bound):
        return pd.DataFrame({"key": keys(*bound, distinct)})

    cluster = LocalCluster(processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None)
    with cluster, Client(cluster):
        frame = dd.from_map(partition, bounds)
        vdask.build(dd.from_map(partition, [(0, 100)] * partitions)["key"], vorp.HyperLogLog)  # warm-up
        yield "dask + vorp.HyperLogLog", lambda: len(
            vdask.build(frame["key"], lambda: vorp.HyperLogLog(precision=PRECISION)))
        yield "dask nunique_approx", lambda: int(frame["key"].nunique_approx().compute())


def spark_runs(n, distinct, partitions):
    from pyspark.sql import SparkSession
    from pyspark.sql import functions as F

    from vorp import spark as vspark

    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    spark = (SparkSession.builder.master("local[2]").appName("vorp-scale-out")
             .config("spark.ui.enabled", "false")
             .config("spark.ui.showConsoleProgress", "false")
             .config("spark.driver.memory", "4g")
             .getOrCreate())
    spark.sparkContext.setLogLevel("ERROR")
    try:
        def frame_of(rows):
            return spark.range(rows, numPartitions=partitions).selectExpr(f"pmod(id * {MULTIPLIER}, {distinct}) as key")

        frame = frame_of(n)
        vspark.build(frame_of(100 * partitions), "key", vorp.HyperLogLog)  # warm-up
        yield "spark + vorp.HyperLogLog", lambda: len(
            vspark.build(frame, "key", lambda: vorp.HyperLogLog(precision=PRECISION)))
        yield "spark approx_count_distinct", lambda: frame.agg(F.approx_count_distinct("key")).first()[0]
        yield "spark approx_count_distinct rsd=0.01", lambda: frame.agg(
            F.approx_count_distinct("key", rsd=0.01)).first()[0]
    finally:
        spark.stop()


def report(name, count, exact):
    started = time.perf_counter()
    estimate = count()
    seconds = time.perf_counter() - started
    print(f"| {name:<38} | {seconds:8.2f} | {estimate:>12,} | {(estimate - exact) / exact:+8.3%} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=20_000_000, help="keys counted (default 20M)")
    parser.add_argument("--distinct", type=int, help="distinct keys among them (default n/2)")
    parser.add_argument("--partitions", type=int, default=16, help="engine partitions (default 16)")
    parser.add_argument("--engines", default="dask,spark", help="comma-separated: dask, spark (default both)")
    args = parser.parse_args()
    distinct = args.distinct or max(1, args.n // 2)
    exact = exact_count(args.n, distinct)

    print(f"{args.n:,} keys, {exact:,} distinct, {args.partitions} partitions, "
          f"HyperLogLog precision {PRECISION}\n")
    print(f"| {'method':<38} | {'seconds':>8} | {'estimate':>12} | {'error':>8} |")
    print(f"|{'-' * 40}|{'-' * 9}:|{'-' * 13}:|{'-' * 9}:|")
    report("one process, vorp.HyperLogLog", lambda: one_process(args.n, distinct), exact)
    engines = {"dask": dask_runs, "spark": spark_runs}
    for engine in args.engines.split(","):
        for name, count in engines[engine.strip()](args.n, distinct, args.partitions):
            report(name, count, exact)


if __name__ == "__main__":
    main()
