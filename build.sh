#!/bin/sh
# ./build.sh demo | test | install ...: the Makefile's targets on a system
# that may lack make (a fresh Debian or Ubuntu): installs make with
# apt-get where it can (as root, or through sudo), then runs make with the
# arguments given. With make already there it is make itself.
set -eu
case $0 in
*/*) cd "${0%/*}" ;;
esac

if ! command -v make >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
      as_root=""
    elif command -v sudo >/dev/null 2>&1; then
      as_root=sudo
    else
      echo "build.sh: make is missing; as root: apt-get install make" >&2
      exit 1
    fi
    echo "build.sh: installing make"
    export DEBIAN_FRONTEND=noninteractive
    $as_root apt-get update -qq
    $as_root apt-get install -y -qq make >/dev/null
  else
    echo "build.sh: make is missing; install it with the system's package manager" >&2
    exit 1
  fi
fi
exec make "$@"
