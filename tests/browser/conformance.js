// SPDX-License-Identifier: MIT
// The analysis core's conformance table on its WebAssembly build, in Node:
// tests/browser/conformance-runner.js, which headless Chromium runs too
// (tests/browser/test_page.py), says what is compared.
//
// Usage: node tests/browser/conformance.js OUT_DIR/tavisk-core.js [--max-ulps N]
//
// --max-ulps: how far the values that pass through the C library's exp,
// log, asin, sin or erfc may lie from the table's (default 0).  The last
// line is "N passed, N failed", one per block of the table.
'use strict';

const fs = require('fs');
const path = require('path');

const repository = path.resolve(__dirname, '..', '..');
const api = require(path.join(repository, 'web', 'core-api.js'));
const runner = require(path.join(__dirname, 'conformance-runner.js'));

function usage() {
  console.error('usage: node tests/browser/conformance.js OUT_DIR/tavisk-core.js [--max-ulps N]');
  process.exit(2);
}

async function main() {
  const args = process.argv.slice(2);
  let maxUlps = 0;
  const flag = args.indexOf('--max-ulps');
  if (flag >= 0) {
    maxUlps = Number(args[flag + 1]);
    if (!(maxUlps >= 0)) usage();
    args.splice(flag, 2);
  }
  if (args.length !== 1) usage();
  const createTaviskCore = require(path.resolve(args[0]));
  const core = api.bind(await createTaviskCore());
  const table = fs.readFileSync(path.join(repository, 'tests', 'conformance', 'cases.txt'),
    'ascii');
  const result = runner.run(core, api, table, maxUlps);
  for (const line of result.lines) console.log(line);
  process.exitCode = result.failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exitCode = 1;
});
