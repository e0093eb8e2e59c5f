'use strict';
// Writes a corpus as CRFsuite items for bench/crfsuite_sgd: one token a line,
// its label, then a tab before each attribute string of bench/attributes.js;
// an empty line after each sentence.
//
//   node crfsuite_items.js TEMPLATE CORPUS ITEMS
const fs = require('fs');
const attributes = require('./attributes.js');

function main(argv) {
  if (argv.length !== 3) {
    process.stderr.write('usage: crfsuite_items.js TEMPLATE CORPUS ITEMS\n');
    process.exit(2);
  }
  const templates = attributes.load_templates(argv[0]);
  const out = fs.openSync(argv[2], 'w');
  for (const rows of attributes.read_sentences(argv[1])) {
    const xseq = attributes.sentence_attributes(templates, rows);
    let block = '';
    for (let t = 0; t < rows.length; t++) block += [rows[t][rows[t].length - 1], ...xseq[t]].join('\t') + '\n';
    fs.writeSync(out, block + '\n', null, 'latin1');
  }
  fs.closeSync(out);
}

main(process.argv.slice(2));
