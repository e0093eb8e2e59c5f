#!/bin/sh
# Copies the library's sources (ROOT/src, ROOT/include) into src/brisko of the
# package in the working directory, so the package compiles them itself.
# Usage: tools/vendor_sources.sh ROOT
set -e
root="$1"
rm -rf src/brisko
mkdir -p src/brisko
cp -R "$root/src" "$root/include" src/brisko/
