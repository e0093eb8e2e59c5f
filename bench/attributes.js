'use strict';
// Attribute strings for CRFsuite that equal the observation feature strings our
// templates generate, so that both toolkits train on the same feature identities.
//
// For a template with index i in the sorted template list and label offsets (0),
// the attribute at token t is "i:" followed by each cell text and the separator
// byte 0x01. A cell (row r, column c) reads token t + r; rows before the sentence
// are B_0, B_1, ... (B_k is k + 1 rows before the start) and rows after it E_0,
// E_1, ... A column holding several blank-separated items yields one string per
// combination, the first cell varying slowest. The (-1, 0) template without cells
// is the first-order transition, which CRFsuite has built in.
const fs = require('fs');

const SEPARATOR = '\x01';

// One template line: observation cells and label offsets, or null for a line
// that is empty, a comment, or has no label offset after its last cell.
function parse_template(line) {
  if (line.length === 0 || line[0] === '#') return null;
  const cells = [];
  const cell_re = /%x\[\s*(-?\d+)\s*,\s*(-?\d+)\s*\]/g;
  let m;
  let end = 0;
  while ((m = cell_re.exec(line)) !== null) {
    cells.push([parseInt(m[1], 10), parseInt(m[2], 10)]);
    end = cell_re.lastIndex;
  }
  const offsets = [];
  const y_re = /%y\[\s*(-?\d+)\s*\]/g;
  y_re.lastIndex = end;
  while ((m = y_re.exec(line)) !== null) offsets.push(parseInt(m[1], 10));
  if (offsets.length === 0) return null;
  return { cells, offsets };
}

// Sort order of templates: label offsets in descending lexicographic order, the
// longer list first when one is a proper prefix of the other; stable otherwise.
function compare_offsets(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    if (a[i] !== b[i]) return a[i] > b[i] ? -1 : 1;
  }
  return b.length - a.length;
}

// Reads a template file. Returns { observation: [{index, cells}], transition:
// bool }. Fails on templates CRFsuite cannot express (label offsets other than
// (0) with cells, or a label order above one).
function load_templates(path) {
  const lines = fs.readFileSync(path, 'latin1').split('\n');
  const parsed = [];
  for (let line of lines) {
    if (line.endsWith('\r')) line = line.slice(0, -1);
    const t = parse_template(line);
    if (t !== null) parsed.push(t);
  }
  const sorted = parsed
    .map((t, k) => ({ t, k }))
    .sort((a, b) => compare_offsets(a.t.offsets, b.t.offsets) || a.k - b.k)
    .map((e) => e.t);
  const observation = [];
  let transition = false;
  sorted.forEach((t, index) => {
    const ys = t.offsets.join(',');
    if (ys === '0') {
      observation.push({ index, cells: t.cells });
    } else if (ys === '-1,0' && t.cells.length === 0) {
      transition = true;
    } else {
      throw new Error(`template ${index} (offsets ${ys}, ${t.cells.length} cells) ` +
                      'has no CRFsuite counterpart');
    }
  });
  return { observation, transition };
}

// Splits a corpus file into sentences; each sentence is a list of rows, each row
// the list of its tab-separated columns. Empty lines end sentences.
function* read_sentences(path) {
  const text = fs.readFileSync(path, 'latin1');
  let rows = [];
  for (let line of text.split('\n')) {
    if (line.endsWith('\r')) line = line.slice(0, -1);
    if (line.length === 0) {
      if (rows.length > 0) yield rows;
      rows = [];
    } else {
      rows.push(line.split('\t'));
    }
  }
  if (rows.length > 0) yield rows;
}

// The items of one cell: boundary mark outside the sentence, else the
// blank-separated non-empty items of the column.
function cell_items(rows, t, cell) {
  const u = t + cell[0];
  if (u < 0) return ['B_' + (-u - 1)];
  if (u >= rows.length) return ['E_' + (u - rows.length)];
  const column = rows[u][cell[1]];
  if (column === undefined) return [];
  return column.split(' ').filter((s) => s.length > 0);
}

// Attribute strings of every token of a sentence: xseq[t] is the list of
// strings at token t, in template order.
function sentence_attributes(templates, rows) {
  const xseq = new Array(rows.length);
  for (let t = 0; t < rows.length; t++) {
    const attrs = [];
    for (const tpl of templates.observation) {
      let strings = [tpl.index + ':'];
      for (const cell of tpl.cells) {
        const items = cell_items(rows, t, cell);
        const next = [];
        for (const s of strings) {
          for (const item of items) next.push(s + item + SEPARATOR);
        }
        strings = next;
      }
      for (const s of strings) attrs.push(s);
    }
    xseq[t] = attrs;
  }
  return xseq;
}

module.exports = { load_templates, read_sentences, sentence_attributes, SEPARATOR };
