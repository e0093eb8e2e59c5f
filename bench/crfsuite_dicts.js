'use strict';
// Trains and tags with CRFsuite (the npm package "crfsuite") on attribute
// names given as JSON lines, one sentence a line: {"x": [[attribute, ...]
// per token], "y": [label per token]}. bench/sklearn_tutorial.py writes them
// from feature dicts; every attribute there has the value 1, the only value
// the package passes.
//
//   node crfsuite_dicts.js train ITEMS MODEL [KEY=VALUE ...]
//   node crfsuite_dicts.js tag MODEL ITEMS LABELS
//
// train prints CRFsuite's own log, then "crfsuite append: S s" and
// "crfsuite train: S s"; KEY=VALUE
// pairs are CRFsuite's trainer parameters (c1=0.1, feature.possible_transitions=1).
// tag writes the predicted labels as JSON lines, one sentence a line, and
// prints "crfsuite tag: S s".
const fs = require('fs');

const { load_crfsuite, seconds_since } = require('./crfsuite_node.js');

function* sentences(items_path) {
  for (const line of fs.readFileSync(items_path, 'utf8').split('\n')) {
    if (line.length > 0) yield JSON.parse(line);
  }
}

function train(items_path, model_path, pairs) {
  const crfsuite = load_crfsuite();
  const params = {};
  for (const pair of pairs) {
    const eq = pair.indexOf('=');
    if (eq <= 0) throw new Error(`parameter ${pair}: expected KEY=VALUE`);
    params[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  const trainer = new crfsuite.Trainer({ debug: true });
  trainer.set_params(params);
  const read = sentences(items_path);
  const start = process.hrtime();
  for (const s of read) trainer.append(s.x, s.y);
  const append_s = seconds_since(start);
  const train_start = process.hrtime();
  const status = trainer.train(model_path);
  const train_s = seconds_since(train_start);
  process.stdout.write(`crfsuite append: ${append_s.toFixed(3)} s\n`);
  process.stdout.write(`crfsuite train: ${train_s.toFixed(3)} s\n`);
  if (status !== 0) {
    process.stderr.write(`crfsuite training failed with status ${status}\n`);
    process.exit(1);
  }
}

function tag(model_path, items_path, labels_path) {
  const crfsuite = load_crfsuite();
  const tagger = new crfsuite.Tagger();
  if (!tagger.open(model_path)) {
    process.stderr.write(`can not open model ${model_path}\n`);
    process.exit(1);
  }
  const out = [];
  const start = process.hrtime();
  for (const s of sentences(items_path)) out.push(JSON.stringify(tagger.tag(s.x)));
  process.stdout.write(`crfsuite tag: ${seconds_since(start).toFixed(3)} s\n`);
  fs.writeFileSync(labels_path, out.join('\n') + '\n');
}

function main(argv) {
  const [command, ...args] = argv;
  if (command === 'train' && args.length >= 2) {
    train(args[0], args[1], args.slice(2));
  } else if (command === 'tag' && args.length === 3) {
    tag(args[0], args[1], args[2]);
  } else {
    process.stderr.write('usage: crfsuite_dicts.js train ITEMS MODEL [KEY=VALUE ...]\n' +
                         '       crfsuite_dicts.js tag MODEL ITEMS LABELS\n');
    process.exit(2);
  }
}

main(process.argv.slice(2));
