#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Tests of tools/check-boundary. In a fresh copy of MOD/, runtime/ and the
# script, each planted fault must make the script fail with a message that
# names the file and what it holds; the clean copy, and includes that the
# order allows, must pass.
# Usage: tests/tools/CheckBoundaryTest.sh SOURCE_DIR
set -eu
src=${1:?usage: CheckBoundaryTest.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/check-boundary-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/copy
failures=0

fresh() {
  rm -rf "$copy"
  mkdir -p "$copy/tools"
  cp -R "$src/MOD" "$src/runtime" "$copy/"
  cp "$src/tools/check-boundary" "$copy/tools/"
}

# Runs the copy's script; its status in $ran, what it wrote in $work/out.
check() {
  ran=0
  sh "$copy/tools/check-boundary" >"$work/out" 2>&1 || ran=$?
}

bad() {
  echo "FAIL: $1" >&2
  sed 's/^/  | /' "$work/out" >&2
  failures=$((failures + 1))
}

# plant FILE LINE: adds LINE at the end of FILE (made if missing) in the copy.
plant() {
  mkdir -p "$(dirname "$copy/$1")"
  printf '%s\n' "$2" >>"$copy/$1"
}

# fails WHAT TEXT...: the script must fail, and its output hold every TEXT.
fails() {
  what=$1
  shift
  check
  if [ "$ran" -eq 0 ]; then
    bad "$what: the script passed"
    return
  fi
  for text in "$@"; do
    grep -qF -- "$text" "$work/out" || { bad "$what: no message with '$text'"; return; }
  done
  echo "ok: $what"
}

passes() {
  check
  if [ "$ran" -ne 0 ] || ! grep -qF "module boundaries: ok" "$work/out"; then
    bad "$1: the script failed"
  else
    echo "ok: $1"
  fi
}

# The clean copy.
fresh
passes "the module as it is"

# Includes that climb: the driver's header into the lowest layer, and a
# header of an upper layer into a lower one.
fresh
plant MOD/names/Names.h '#include "Tolvek.h"'
fails "the driver's header in the names unit" MOD/names/Names.h Tolvek.h

fresh
plant MOD/wad/Wad.h '#include "front/Report.h"'
fails "an upper layer's header in the wad unit" MOD/wad/Wad.h front/Report.h

# The order as the script states it: between every two neighbouring layers,
# the lower may not include the upper (an include sideways, to the next layer
# up), and the upper may include the lower.
layers=$(sed -n 's/^layers="\([^"]*\)"$/\1/p' "$src/tools/check-boundary")
[ -n "$layers" ] || { echo "FAIL: no layers=\"...\" line in tools/check-boundary" >&2; exit 1; }
lower=""
for layer in $layers; do
  if [ -n "$lower" ]; then
    lowUnit=$(cd "$src" && find "MOD/$lower" -name '*.cpp' | sort | head -n 1)
    lowHeader=$(cd "$src/MOD" && find "$lower" -name '*.h' | sort | head -n 1)
    highUnit=$(cd "$src" && find "MOD/$layer" -name '*.cpp' | sort | head -n 1)
    highHeader=$(cd "$src/MOD" && find "$layer" -name '*.h' | sort | head -n 1)
    if [ -z "$lowUnit" ] || [ -z "$lowHeader" ] || [ -z "$highUnit" ] || [ -z "$highHeader" ]; then
      echo "FAIL: the layer $lower/ or $layer/ has no unit with a header" >&2
      failures=$((failures + 1))
    else
      fresh
      plant "$lowUnit" "#include \"$highHeader\""
      fails "$lower/ includes its neighbour $layer/" "$lowUnit" "$highHeader"
      fresh
      plant "$highUnit" "#include \"$lowHeader\""
      passes "$layer/ includes its neighbour $lower/"
    fi
  fi
  lower=$layer
done

# Reaching past the boundaries of a layer: a header of another folder by its
# bare name, and the header private to runtime/.
fresh
plant MOD/checks/Checks.cpp '#include "Result.h"'
fails "another folder's header by its bare name" MOD/checks/Checks.cpp Result.h

fresh
plant MOD/engine/Result.cpp '#include "FilesInternal.h"'
fails "the header private to runtime/" MOD/engine/Result.cpp FilesInternal.h

# System headers: none in the module, whatever unit; the standard library's
# headers that the module uses pass.
for unit in MOD/engine/Result.cpp MOD/names/Names.h MOD/Tolvek.cpp; do
  fresh
  plant "$unit" '#include <unistd.h>'
  fails "<unistd.h> in $unit" "$unit" "<unistd.h>"
done

fresh
plant MOD/engine/Result.cpp '#  include <sys/stat.h>'
fails "an indented system header" MOD/engine/Result.cpp "<sys/stat.h>"

fresh
plant MOD/engine/Result.cpp '#include <vector>'
passes "a standard library header"

# Units outside the folders of the layers: at MOD's top, in a folder that is
# no layer, two folders deep.
fresh
plant MOD/Sweep.cpp '// a unit at the top'
fails "a unit at MOD's top" MOD/Sweep.cpp

fresh
plant MOD/Sweep.h '#pragma once'
fails "a header at MOD's top" MOD/Sweep.h

fresh
plant MOD/plugins/Zip.cpp '// a layer not in the order'
fails "a folder that is no layer" MOD/plugins/Zip.cpp plugins/

fresh
plant MOD/engine/inner/Part.cpp '// two folders deep'
fails "a unit two folders deep" MOD/engine/inner/Part.cpp

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "every case passed"
