# Sourced by setup.sh and test.sh: picks the Python environment vorp is
# installed into and sets VORP_PYTHON to its interpreter and VORP_PIP to the
# pip command that installs into it. An active virtual environment
# (VIRTUAL_ENV) is used as it is; otherwise .venv in the repository is
# created on first use, so the system Python's site-packages stay untouched.
#
# Creating .venv with pip takes about 10 s, most of it installing pip. When
# the system Python's own pip can install into another environment (pip
# --python, pip 22.3 and later), .venv is created without it, that pip
# installs into it, and .venv gets its own pip in the background
# (VORP_PIP_BOOTSTRAP is that job's process id; setup.sh waits for it).
# With VORP_ENV_PATH_ONLY=1 only VORP_PYTHON is set, and nothing created.
VORP_PIP_BOOTSTRAP=""
VORP_PYTHON="${VIRTUAL_ENV:-$PWD/.venv}/bin/python"
VORP_PIP=("$VORP_PYTHON" -m pip)
if [ -z "${VIRTUAL_ENV:-}" ]; then
  if [ "${VORP_ENV_PATH_ONLY:-}" != 1 ] && [ ! -x .venv/bin/python ]; then
    outer_pip=$("${PYTHON:-python3}" -m pip --version 2>/dev/null | sed -n 's/^pip \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
    if [ -n "$outer_pip" ] && [ "$(printf '%d%03d' $outer_pip)" -ge 22003 ]; then
      "${PYTHON:-python3}" -m venv --without-pip .venv
      "$VORP_PYTHON" -m ensurepip --default-pip >/dev/null 2>&1 </dev/null &
      VORP_PIP_BOOTSTRAP=$!
      VORP_PIP=("${PYTHON:-python3}" -m pip --python "$VORP_PYTHON")
    else
      "${PYTHON:-python3}" -m venv .venv
    fi
  elif [ "${VORP_ENV_PATH_ONLY:-}" != 1 ] && ! "$VORP_PYTHON" -c 'import pip' >/dev/null 2>&1; then
    # A set-up stopped before the background ensurepip finished.
    "$VORP_PYTHON" -m ensurepip --default-pip >/dev/null
  fi
fi
export VORP_PYTHON
