# Sourced by setup.sh and test.sh: picks the Python environment vorp is
# installed into and sets VORP_PYTHON to its interpreter. An active virtual
# environment (VIRTUAL_ENV) is used as it is; otherwise .venv in the
# repository is created on first use, so the system Python's site-packages
# stay untouched.
if [ -n "${VIRTUAL_ENV:-}" ]; then
  VORP_PYTHON="$VIRTUAL_ENV/bin/python"
else
  if [ ! -x .venv/bin/python ]; then
    "${PYTHON:-python3}" -m venv .venv
  fi
  VORP_PYTHON="$PWD/.venv/bin/python"
fi
export VORP_PYTHON
