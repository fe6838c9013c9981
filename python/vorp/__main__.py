"""python -m vorp: the vorp command (see vorp.cli)."""
import sys

from vorp.cli import main

if __name__ == "__main__":
    sys.exit(main())
