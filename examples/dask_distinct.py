"""Distinct users, overall and per country, counted on a local Dask cluster.

Each worker process sketches its own partitions; only the HyperLogLog bytes
travel back to be merged. Run: python examples/dask_distinct.py
"""
import dask.dataframe as dd
import pandas as pd
from dask.distributed import Client, LocalCluster

import vorp
from vorp import dask as vdask

COUNTRIES = ["de", "fr", "jp", "br", "us"]
ROWS_PER_PART = 125_000


def visits(part):
    """One partition of visits, made where it is processed: 250,000 distinct
    users over all eight partitions."""
    ids = range(part * ROWS_PER_PART, (part + 1) * ROWS_PER_PART)
    return pd.DataFrame({
        "user": [f"user-{i * 7919 % 250_000}" for i in ids],
        "country": [COUNTRIES[i % len(COUNTRIES)] for i in ids],
    })


def main():
    with LocalCluster(processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
            Client(cluster):
        frame = dd.from_map(visits, range(8))

        users = vdask.build(frame["user"], lambda: vorp.HyperLogLog(precision=14))
        low, high = users.confidence_interval(0.95)
        print(f"distinct users: about {len(users):,} (95%: {low:,.0f} .. {high:,.0f}; exact 250,000)")

        per_country = vdask.build_by(frame, "country", "user", lambda: vorp.HyperLogLog(precision=12))
        for country, sketch in sorted(per_country.items()):
            print(f"  {country}: about {len(sketch):,}")


if __name__ == "__main__":
    main()
