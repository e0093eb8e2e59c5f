'use strict';
// What the CRFsuite drivers share: the npm package "crfsuite" from the
// scratch install folder named by CRFSUITE_NODE_DIR, and a clock.
const path = require('path');

function load_crfsuite() {
  const dir = process.env.CRFSUITE_NODE_DIR;
  if (!dir) throw new Error('CRFSUITE_NODE_DIR is not set');
  return require(path.join(dir, 'node_modules', 'crfsuite'));
}

// Seconds since a process.hrtime() reading.
function seconds_since(start) {
  const [s, ns] = process.hrtime(start);
  return s + ns / 1e9;
}

module.exports = { load_crfsuite, seconds_since };
