"""Distinct users, overall and per country, counted by Spark in local mode.

Executors feed each partition's Arrow batches to a HyperLogLog and send back
only its bytes, which are merged in a tree (or per country).
Needs a Java runtime. Run: python examples/spark_distinct.py
"""
import os
import sys

from pyspark.sql import SparkSession

import vorp
from vorp import spark as vspark


def main():
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)  # workers use this interpreter
    spark = (SparkSession.builder.master("local[2]").appName("vorp-distinct")
             .config("spark.ui.enabled", "false")
             .config("spark.ui.showConsoleProgress", "false")
             .getOrCreate())
    spark.sparkContext.setLogLevel("ERROR")
    try:
        countries = "array('de', 'fr', 'jp', 'br', 'us')"
        visits = spark.range(1_000_000, numPartitions=8).selectExpr(
            "concat('user-', cast(id * 7919 % 250000 as string)) as user",  # 250,000 distinct users
            f"element_at({countries}, cast(id % 5 as int) + 1) as country")

        users = vspark.build(visits, "user", lambda: vorp.HyperLogLog(precision=14))
        low, high = users.confidence_interval(0.95)
        print(f"distinct users: about {len(users):,} (95%: {low:,.0f} .. {high:,.0f}; exact 250,000)")

        per_country = vspark.build_by(visits, "country", "user", lambda: vorp.HyperLogLog(precision=12))
        for country, sketch in sorted(per_country.items()):
            print(f"  {country}: about {len(sketch):,}")
    finally:
        spark.stop()


if __name__ == "__main__":
    main()
