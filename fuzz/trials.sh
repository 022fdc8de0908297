#!/usr/bin/env bash
# Counted trials of hostile input: mutated scene files and images (fuzz tree's reader_trials), bad
# script calls and writes into read-only folders and onto a full disk (qmax). Prints one figure line
# per kind: inputs tried, clean errors, crashes, hangs, wrong successes.
# Usage: fuzz/trials.sh FUZZ_TREE QMAX [SCENE_TRIALS] [IMAGE_DIR]
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "$1" && pwd)"; qmax="$(realpath "$2")"; scenes="${3:-100000}"; images="${4:-}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # the read-only trial runs as another user
export ASAN_OPTIONS="detect_leaks=0:exitcode=86"

echo "== mutated scene and object files"
mkdir -p "$work/seeds"
"$qmax" run "$ROOT/fuzz/seeds.lua" "$work/seeds" >/dev/null
cp "$ROOT"/tests/data/maxsdk/*.qmx "$work/seeds/"
mkdir -p "$work/crashes"
"$tree/bin/reader_trials" scene "$scenes" "$work/seeds" -save "$work/crashes"

echo "== images"
mkdir -p "$work/images"
if [ -x "$tree/bin/fuzz_image" ]; then
  QMAX_FUZZ_SEEDS="$work/images" "$tree/bin/fuzz_image" -runs=0 "$work/images" >/dev/null 2>&1
fi
if [ -n "$images" ]; then
  i=0
  for f in "$images"/*; do
    case "$f" in *.png) b=0;; *.exr) b=1;; *.tif|*.tiff) b=2;; *.hdr) b=3;; *.jpg) b=4;; *.tga) b=5;; *) continue;; esac
    { printf "\\x0$b"; cat "$f"; } > "$work/images/real$i"; i=$((i + 1))
  done
  cat > "$work/open.lua" <<'LUA'
for i = 1, #arg do
  local ok, e = pcall(openbitmap, arg[i])
  print(arg[i]:match("[^/]*$") .. ": " .. (ok and ("loaded " .. e.width .. " x " .. e.height) or ("error: " .. e)))
end
LUA
  echo "real images as they are:"
  "$qmax" run "$work/open.lua" "$images"/* | sed 's/^/  /'
fi
"$tree/bin/reader_trials" image $((scenes / 30)) "$work/images" -save "$work/crashes"

echo "== bad script calls"
for group in params calls; do
  timeout 300 "$qmax" run "$ROOT/fuzz/script_trials.lua" "$group"; rc=$?
  [ $rc -eq 124 ] && echo "script calls ($group): HANG"
  [ $rc -ne 0 ] && [ $rc -ne 124 ] && echo "script calls ($group): exit $rc (a crash if 128+)"
done

echo "== read-only folder and full disk"
for kind in readonly full; do
  d="$work/$kind"; mkdir -p "$d"
  "$qmax" run "$ROOT/fuzz/disk_trials.lua" prepare "$d" >/dev/null
  (cd "$d" && sha256sum * > "$work/$kind.sum")
  if [ "$kind" = readonly ]; then
    chmod 555 "$d"; chmod 444 "$d"/*
    out="$(setpriv --reuid=65534 --regid=65534 --clear-groups "$qmax" run "$ROOT/fuzz/disk_trials.lua" attempt "$d" 2>&1)"
  else
    # A file size limit of 1 KiB (below every file written here) stands for a full disk.
    out="$(bash -c "trap '' XFSZ; ulimit -f 1; exec \"$qmax\" run \"$ROOT/fuzz/disk_trials.lua\" attempt \"$d\"" 2>&1)"
  fi
  chmod -R u+w "$d"
  tried=0; clean=0; wrong=0; lost=0
  while read -r file result msg; do
    case "$file" in *.qmx|*.qmo|*.png|*.xml) ;; *) continue;; esac
    tried=$((tried + 1))
    same=1; grep -q " $file\$" "$work/$kind.sum" && ! (cd "$d" && grep " $file\$" "$work/$kind.sum" | sha256sum -c --quiet - >/dev/null 2>&1) && same=0
    if [ "$result" = error ] && [ $same = 1 ]; then clean=$((clean + 1));
    elif [ "$result" = ok ]; then wrong=$((wrong + 1)); echo "  $kind: $file reported success: $msg";
    else lost=$((lost + 1)); echo "  $kind: $file failed and the previous file changed: $msg"; fi
  done <<< "$out"
  left=$(ls -A "$d" | grep -cv -E '^(scene.qmx|object.qmo|swatch.png|snapshot.png|export.xml)$')
  echo "$kind: $tried writes tried, $clean clean errors (previous file intact), $wrong wrong successes, $lost lost previous files, $left temporary files left"
done
