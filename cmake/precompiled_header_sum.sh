#!/usr/bin/env bash
# Compiler launcher of the test programs' precompiled headers (cmake/Vantor.cmake): runs the
# command it is given and, when that wrote a precompiled header, puts the header's checksum
# beside it (<header>.sum). ccache (pch_external_checksum) then hashes that line instead of
# reading the whole header, tens of megabytes, for every test source it looks up.
set -euo pipefail
out=
previous=
for arg in "$@"; do
  [ "$previous" = -o ] && out=$arg
  previous=$arg
done
case $out in
  *.gch | *.pch) rm -f "$out.sum" ;;
  *) out= ;;
esac
"$@"
if [ -n "$out" ]; then
  sha256sum "$out" | cut -d" " -f1 >"$out.sum.new"
  mv "$out.sum.new" "$out.sum"
fi
