// SPDX-License-Identifier: MIT
// wasm_read -- the page's reader (the core built by web/build.sh) in Node,
// fed a file's bytes from memory in the page's 4 MiB chunks: the reader's
// own speed in WebAssembly, without the browser's reading of the File.
//
// Usage: node bench/wasm_read.js OUT_DIR/tavisk-core.js FILE [RUNS]
//
// The file is read into memory first (so it must fit in Node's), then
// each run makes a new reader and feeds it every chunk; prints each run's
// seconds and MB/s and the median.
'use strict';

const fs = require('fs');
const path = require('path');

const CHUNK_BYTES = 4 << 20;  // as web/worker.js

async function main() {
  const [core, file, runsText] = process.argv.slice(2);
  if (!core || !file) {
    console.error('usage: node bench/wasm_read.js OUT_DIR/tavisk-core.js FILE [RUNS]');
    process.exit(2);
  }
  const api = require(path.join(__dirname, '..', 'web', 'core-api.js'));
  const bound = api.bind(await require(path.resolve(core))());
  const bytes = fs.readFileSync(file);
  const seconds = [];
  for (let run = 0; run < Number(runsText || 3); run++) {
    const start = process.hrtime.bigint();
    const reader = new bound.CsvReader('time', 'event', 'group', path.basename(file), null);
    for (let at = 0; at < bytes.length; at += CHUNK_BYTES) {
      reader.feed(bytes.subarray(at, Math.min(at + CHUNK_BYTES, bytes.length)));
    }
    reader.finish();
    const s = Number(process.hrtime.bigint() - start) / 1e9;
    seconds.push(s);
    console.log(`${file}: ${reader.records()} records in ${s.toFixed(3)} s, ` +
      `${(bytes.length / s / 1e6).toFixed(0)} MB/s`);
  }
  seconds.sort((a, b) => a - b);
  const m = seconds[Math.floor(seconds.length / 2)];
  console.log(`median ${m.toFixed(3)} s, ${(bytes.length / m / 1e6).toFixed(0)} MB/s`);
}

main();
