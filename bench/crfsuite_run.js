'use strict';
// Trains and tags with CRFsuite (the npm package "crfsuite") on the attribute
// strings of bench/attributes.js.
//
//   node crfsuite_run.js train TEMPLATE TRAIN MODEL [KEY=VALUE ...]
//   node crfsuite_run.js tag TEMPLATE MODEL TEST RESULT
//
// train prints CRFsuite's own log (one "***** Iteration #k *****" block per
// iteration) and, last, "crfsuite append: S s" and "crfsuite train: S s".
// KEY=VALUE pairs override the trainer parameters below.
// tag writes the result file in our layout: every token's columns, each followed
// by a tab, then the predicted label; an empty line after each sentence.
const fs = require('fs');
const attributes = require('./attributes.js');

const { load_crfsuite, seconds_since } = require('./crfsuite_node.js');

// L-BFGS on the L2-penalised likelihood over the attributes our templates
// generate. CRFsuite keeps its own default feature space: only the
// attribute-label pairs seen in training (456,468 weights on CoNLL-2000), the
// configuration its users run. Our dense space (a weight for every attribute
// and label) is --crfsuite-param feature.possible_states=1
// --crfsuite-param feature.possible_transitions=1. c2 * |w|^2 equals our
// penalty |w|^2 / (2 sigma) at sigma 1.0. The history depth and the stopping
// rule (relative change over 3 iterations below 1e-4) follow our defaults as
// closely as CRFsuite allows.
const TRAIN_PARAMS = {
  c1: '0',
  c2: '0.5',
  num_memories: '5',
  period: '3',
  delta: '0.0001',
};

function train(template_path, train_path, model_path, overrides) {
  const crfsuite = load_crfsuite();
  const templates = attributes.load_templates(template_path);
  if (!templates.transition) {
    process.stderr.write('warning: the templates have no %y[-1]%y[0] transition; ' +
                         'CRFsuite trains its transitions anyway\n');
  }
  const params = Object.assign({}, TRAIN_PARAMS);
  for (const pair of overrides) {
    const eq = pair.indexOf('=');
    if (eq <= 0) throw new Error(`parameter ${pair}: expected KEY=VALUE`);
    params[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  const trainer = new crfsuite.Trainer({ debug: true });
  trainer.set_params(params);
  const start = process.hrtime();
  let sentences = 0;
  let tokens = 0;
  for (const rows of attributes.read_sentences(train_path)) {
    const xseq = attributes.sentence_attributes(templates, rows);
    const yseq = rows.map((row) => row[row.length - 1]);
    trainer.append(xseq, yseq);
    sentences += 1;
    tokens += rows.length;
  }
  const append_s = seconds_since(start);
  const train_start = process.hrtime();
  const status = trainer.train(model_path);
  const train_s = seconds_since(train_start);
  process.stdout.write(`crfsuite sentences: ${sentences} tokens: ${tokens}\n`);
  process.stdout.write(`crfsuite append: ${append_s.toFixed(3)} s\n`);
  process.stdout.write(`crfsuite train: ${train_s.toFixed(3)} s\n`);
  if (status !== 0) {
    process.stderr.write(`crfsuite training failed with status ${status}\n`);
    process.exit(1);
  }
}

function tag(template_path, model_path, test_path, result_path) {
  const crfsuite = load_crfsuite();
  const templates = attributes.load_templates(template_path);
  const tagger = new crfsuite.Tagger();
  if (!tagger.open(model_path)) {
    process.stderr.write(`can not open model ${model_path}\n`);
    process.exit(1);
  }
  const out = fs.openSync(result_path, 'w');
  const start = process.hrtime();
  let tokens = 0;
  for (const rows of attributes.read_sentences(test_path)) {
    const labels = tagger.tag(attributes.sentence_attributes(templates, rows));
    const width = rows[0].length;
    let block = '';
    for (let t = 0; t < rows.length; t++) {
      block += rows[t].slice(0, width).join('\t') + '\t' + labels[t] + '\n';
    }
    fs.writeSync(out, block + '\n', null, 'latin1');
    tokens += rows.length;
  }
  fs.closeSync(out);
  process.stdout.write(`crfsuite tag: ${seconds_since(start).toFixed(3)} s ` +
                       `tokens: ${tokens}\n`);
}

function main(argv) {
  const [command, ...args] = argv;
  if (command === 'train' && args.length >= 3) {
    train(args[0], args[1], args[2], args.slice(3));
  } else if (command === 'tag' && args.length === 4) {
    tag(args[0], args[1], args[2], args[3]);
  } else {
    process.stderr.write('usage: crfsuite_run.js train TEMPLATE TRAIN MODEL [KEY=VALUE ...]\n' +
                         '       crfsuite_run.js tag TEMPLATE MODEL TEST RESULT\n');
    process.exit(2);
  }
}

main(process.argv.slice(2));
