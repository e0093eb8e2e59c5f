#!/usr/bin/env bash
# Trains a first-order chunker on the bundled sample (the first 300 training
# sentences of CoNLL-2000), tags the bundled test sample (100 sentences) and
# prints the label precision. Usage: examples/demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
work="$build/demo"
mkdir -p "$work"
cd "$work"   # training's scratch files land here

echo "== brisko-crf learn -p 4 chunk-1st.tpl train.tsv model.bin   (log: $work/learn.log)"
if ! "$build/brisko-crf" learn -p 4 "$examples/chunk-1st.tpl" "$examples/train.tsv" model.bin >learn.log; then
    cat learn.log
    exit 1
fi
tail -n 2 learn.log

echo "== brisko-crf test model.bin test.tsv result.tsv"
"$build/brisko-crf" test model.bin "$examples/test.tsv" result.tsv

echo "== first tokens of $work/result.tsv (word, POS, gold chunk, predicted chunk)"
head -n 6 result.tsv
