#!/usr/bin/env bash
# Refills the committed seed corpus fuzz/corpus/<name>/ from the project's own writers (each
# target's writeSeeds, run with ORVEK_FUZZ_WRITE_SEEDS) and test fixtures.
#   fuzz/make_corpus.sh build-fuzz/fuzz
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../tests/fixtures"
for target in "$bin"/*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name="$(basename "$target")"
  rm -rf "$here/corpus/$name"
  mkdir -p "$here/corpus/$name"
  ORVEK_FUZZ_WRITE_SEEDS="$here/corpus/$name" "$target" > /dev/null 2>&1
done
cp "$fixtures"/state/*.state "$here/corpus/state_chunk/"
cp "$fixtures"/state/*.state "$here/corpus/preset_file/"
cp "$fixtures"/blob/*.blob "$here/corpus/blob_record/"
cp "$fixtures"/midi/*.mid "$fixtures"/sequencer/*.mid "$here/corpus/midi_file/"
# A host stream is the chunk and a bypass word.
for state in "$fixtures"/state/current.state "$fixtures"/state/v65553.state; do
  { cat "$state"; printf '\0\0\0\0'; } > "$here/corpus/vst3_set_state/$(basename "$state" .state).vst3state"
done
# The engine block starts after the 16-byte chunk header.
tail -c +17 "$fixtures/state/current.state" > "$here/corpus/engine_block/current.engine"
# Colour texts from the colour parser's fixture (its first column).
cut -f1 "$fixtures/colors/colors.tsv" | head -n 40 | awk -v dir="$here/corpus/colors" \
  'NR > 1 && length($0) > 0 { printf "%s", $0 > (dir "/fixture" NR ".txt") }'
du -sh "$here/corpus"
