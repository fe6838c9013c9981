import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

# Processes started from tests that change directory (Spark's Java process,
# whose Python workers inherit its environment, is started by whichever test
# needs it first) must find the same modules: a relative PYTHONPATH names the
# directory pytest was started in. Spark's workers run this interpreter.
if os.environ.get("PYTHONPATH"):
    os.environ["PYTHONPATH"] = os.pathsep.join(
        os.path.abspath(p) for p in os.environ["PYTHONPATH"].split(os.pathsep) if p)
os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
