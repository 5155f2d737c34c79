// SPDX-License-Identifier: MIT
// assemble.js -- writes the one-file page: web/page.html with the policy,
// the styles, the worker's scripts and the page's script filled in.
//
// Usage: node web/assemble.js WEB_DIR TAVISK_CORE_JS OUT_HTML
//
// The Content-Security-Policy allows exactly what the file needs: its own
// inline script and style by their SHA-256 hashes, compiling WebAssembly,
// a worker made from a blob: URL of the inlined worker source, and images
// from blob: and data: URLs (the PNG download draws the figure's SVG, and
// the icon is an empty data: URL, so that no favicon is asked for).  Nothing
// else, and no connection of any kind: default-src 'none'.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [web, coreFile, outFile] = process.argv.slice(2);
if (!outFile) {
  console.error('usage: node web/assemble.js WEB_DIR TAVISK_CORE_JS OUT_HTML');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(web, name), 'utf8');
const core = fs.readFileSync(coreFile, 'utf8');

// The worker: the core's loader, its binding and the worker itself.
const workerSource = [core, read('core-api.js'), read('worker.js')].join('\n;\n');
const app = read('app.js');
const style = read('style.css');

// Text inside a <script> or <style> element ends at the first "</script" or
// "</style", and "<!--" changes how a script's text is parsed: none may
// appear in what is inlined.
for (const [name, text] of [['worker', workerSource], ['app.js', app], ['style.css', style]]) {
  for (const bad of ['</script', '</style', '<!--']) {
    if (text.toLowerCase().includes(bad)) {
      console.error(`error: ${name} holds '${bad}', which cannot be inlined`);
      process.exit(1);
    }
  }
}

const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(app)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'worker-src blob:',
  'img-src blob: data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

let page = read('page.html');
const fill = (marker, text) => {
  const parts = page.split(marker);
  if (parts.length !== 2) {
    console.error(`error: page.html must hold ${marker} once`);
    process.exit(1);
  }
  page = parts[0] + text + parts[1];
};
// Filled in this order so that no inlined text is searched for a marker.
fill('@@POLICY@@', policy);
fill('@@STYLE@@', style);
const [before, after] = page.split('@@WORKER@@');
const [beforeApp, afterApp] = after.split('@@APP@@');
if (before === undefined || afterApp === undefined) {
  console.error('error: page.html must hold @@WORKER@@ and then @@APP@@');
  process.exit(1);
}
page = before + workerSource + beforeApp + app + afterApp;
fs.writeFileSync(outFile, page);

// The page carries the very loader that the conformance runner tests.
if (!fs.readFileSync(outFile, 'utf8').includes(core)) {
  console.error(`error: ${outFile} does not hold ${coreFile} as it is`);
  process.exit(1);
}
