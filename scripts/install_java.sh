#!/usr/bin/env bash
# Installs the Java runtime Spark runs on (the Spark tests and vorp.spark
# need it; nothing else does). Does nothing when a Java runtime is present.
set -euo pipefail
if command -v java >/dev/null 2>&1; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
# Slim Debian images lack this folder, and the JRE's setup fails without it.
$SUDO mkdir -p /usr/share/man/man1
$SUDO apt-get update -qq
# Java 17 where the release has it; newer releases carry only later versions,
# which Spark runs on as well.
package=openjdk-17-jre-headless
if [ -z "$(apt-cache policy "$package" 2>/dev/null | grep 'Candidate: [0-9]')" ]; then
  package=default-jre-headless
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$package" >/dev/null
java -version
