// SPDX-License-Identifier: MIT
// The analysis core's conformance cases (tests/conformance/cases.txt) on the
// core compiled to WebAssembly, through web/core-api.js, the calls that the
// page's worker makes.
//
// Usage: node tests/browser/conformance.js OUT_DIR/tavisk-core.js [--max-ulps N]
//
// Each case's records are written as the CSV file that the page would be
// given and read by the core's reader; the records become samples by
// tavisk_csv_samples, as on the page; then the fit's table, values and
// notes, the curve at the case's times, its quantiles and, where the case
// has one, the bootstrap are compared with the table's bits (signed zeros
// count, any NaN matches any NaN).  Values that differ are counted and
// measured in ulps.  Only the values that pass through the C library's
// exp, log, asin, sin or erfc may differ, and by at most --max-ulps
// (default 0): WebAssembly's libm is emscripten's musl, whose last bits
// differ from glibc's on some arguments (docs/browser.md).  Everything else
// (times, counts, quantiles, the settings' values) must have the table's
// bits.  The last line is "N passed, N failed", one per case.
'use strict';

const fs = require('fs');
const path = require('path');

const repository = path.resolve(__dirname, '..', '..');
const api = require(path.join(repository, 'web', 'core-api.js'));

function usage() {
  console.error('usage: node tests/browser/conformance.js OUT_DIR/tavisk-core.js [--max-ulps N]');
  process.exit(2);
}

function loadCases(file) {
  const cases = [];
  let current = null;
  fs.readFileSync(file, 'ascii').split('\n').forEach((line, k) => {
    if (!line || line.startsWith('#')) return;
    const space = line.indexOf(' ');
    const key = space < 0 ? line : line.slice(0, space);
    const rest = space < 0 ? '' : line.slice(space + 1);
    if (key === 'case') {
      current = { name: rest, fields: {} };
    } else if (key === 'end') {
      cases.push(current);
      current = null;
    } else if (current === null) {
      throw new Error(`${file}:${k + 1}: '${key}' outside a case block`);
    } else {
      current.fields[key] = rest ? rest.split(' ') : [];
    }
  });
  return cases;
}

const bitsView = new DataView(new ArrayBuffer(8));
function bitsOf(x) {
  bitsView.setFloat64(0, x);
  return bitsView.getBigUint64(0);
}
function fromHex(hex) {
  bitsView.setBigUint64(0, BigInt('0x' + hex));
  return bitsView.getFloat64(0);
}
function hex(x) { return bitsOf(x).toString(16).padStart(16, '0'); }
function sameBits(a, b) {
  return (Number.isNaN(a) && Number.isNaN(b)) || bitsOf(a) === bitsOf(b);
}
// The number of doubles between a and b (Infinity when their signs differ,
// or one is NaN and the other not).
function ulps(a, b) {
  if (Number.isNaN(a) || Number.isNaN(b)) return Infinity;
  if (Math.sign(a) !== Math.sign(b) && a !== 0 && b !== 0) return Infinity;
  const d = BigInt.asIntN(64, bitsOf(Math.abs(a))) - BigInt.asIntN(64, bitsOf(Math.abs(b)));
  return Number(d < 0n ? -d : d);
}

// The fields whose values come out of the C library's transcendental
// functions: the curve and its band, the check's statistic, the bootstrap's
// curves and their statistics.
const THROUGH_LIBM = new RegExp('^(table|at)\\.(surv|std\\.err|lower|upper|upper_uncapped|cumhaz|' +
  'std\\.cumhaz)$|^boot\\.(curves|std_err|lower|upper)$|^value\\.(check_statistic|check_p_value)$');

class Comparison {
  constructor(name) {
    this.name = name;
    this.compared = 0;
    this.differences = []; // {field, index, got, expected, ulps}
    this.problems = [];
  }
  values(field, got, expectedHex) {
    const expected = expectedHex.map(fromHex);
    if (got.length !== expected.length) {
      this.problems.push(`${field}: ${got.length} values, expected ${expected.length}`);
      return;
    }
    for (let k = 0; k < got.length; k++) {
      this.compared++;
      if (!sameBits(got[k], expected[k])) {
        this.differences.push({ field, index: k, got: got[k], expected: expected[k],
          ulps: ulps(got[k], expected[k]) });
      }
    }
  }
}

// A decimal of the table's inputs: shortest round-trip form, or nan and inf.
function decimal(text) {
  const special = { nan: NaN, inf: Infinity, '-inf': -Infinity };
  if (text in special) return special[text];
  const x = Number(text);
  if (Number.isNaN(x)) throw new Error(`not a decimal: '${text}'`);
  return x;
}

function csvOf(fields) {
  const lines = ['time,event,group'];
  fields.time.forEach((t, k) => lines.push(`${t},${fields.status[k]},${fields.group[k]}`));
  return lines.join('\n') + '\n';
}

function runCase(core, testCase) {
  const f = testCase.fields;
  const compare = new Comparison(testCase.name);
  const reader = new core.CsvReader('time', 'event', 'group', `${testCase.name}.csv`);
  let read = null, fit = null;
  try {
    reader.feed(new TextEncoder().encode(csvOf(f)));
    reader.finish();
    read = reader.samples(`${testCase.name}.csv`, ['time', 'event', 'group'], null, null, false);
    if (read.labels[0] !== 'a' || read.labels[1] !== 'b') {
      compare.problems.push(`labels ${read.labels}, expected a and b`);
    }
    const confInt = decimal(f.conf_int[0]);
    fit = new core.Fit(read.samples, { pmix: decimal(f.pmix[0]), nmix: decimal(f.nmix[0]),
      method: f.method[0], stype: Number(f.stype[0]), rows: f.rows[0],
      conf_type: f.conf_type[0], conf_int: Number.isNaN(confInt) ? null : confInt });
    const key = (name) => name.replace('upper.uncapped', 'upper_uncapped');
    const columns = core.names(api.ENUM.COLUMN);
    columns.forEach((name) => compare.values(`table.${key(name)}`, fit.column(name),
      f[`table.${key(name)}`]));
    for (const field of Object.keys(f)) {
      if (!field.startsWith('value.')) continue;
      const name = field.slice('value.'.length);
      if (!core.names(api.ENUM.VALUE).includes(name)) compare.problems.push(`${field}: not a value of the core`);
      else compare.values(field, [fit.value(name)], f[field]);
    }
    const noteNames = core.names(api.ENUM.NOTE);
    const kinds = [...new Set(fit.notes().map((note) => noteNames.indexOf(note.kind)))]
      .sort((a, b) => a - b).map((kind) => noteNames[kind].toUpperCase().replace(/ /g, '_'));
    if (kinds.join(' ') !== f.notes.join(' ')) {
      compare.problems.push(`notes ${kinds.join(' ')}, expected ${f.notes.join(' ')}`);
    }
    const at = fit.at(f.times.map(decimal));
    columns.forEach((name) => compare.values(`at.${key(name)}`, at[name], f[`at.${key(name)}`]));
    const q = fit.quantile(f.probs.map(decimal));
    compare.values('quantile', q.quantile, f.quantile);
    compare.values('quantile.lower', q.lower, f['quantile.lower']);
    compare.values('quantile.upper', q.upper, f['quantile.upper']);
    const means = fit.rmean(f.rmean.map(decimal));
    compare.values('rmean.rmean', means.rmean, f['rmean.rmean']);
    compare.values('rmean.std_err', means.se, f['rmean.std_err']);
    compare.values('rmean.lower', means.lower, f['rmean.lower']);
    compare.values('rmean.upper', means.upper, f['rmean.upper']);
    if (f.boot_seed) {
      const replicates = Number(f.boot_replicates[0]);
      const drawn = fit.bootstrapDraw(BigInt(f.boot_seed[0]), 0, replicates);
      compare.values('boot.pmix', drawn.pmix, f['boot.pmix']);
      compare.values('boot.defined_to', drawn.definedTo, f['boot.defined_to']);
      compare.values('boot.curves', drawn.curves, f['boot.curves']);
      const rows = fit.rows();
      const joined = { 'boot.std.err': [], 'boot.lower': [], 'boot.upper': [], 'n.boot': [] };
      f.boot_level.forEach((level, k) => {
        const s = core.bootstrapSummary(drawn.curves, replicates, rows, decimal(level),
          decimal(f.boot_min_boot[k]));
        for (const name of Object.keys(joined)) joined[name].push(...s[name]);
      });
      compare.values('boot.std_err', joined['boot.std.err'], f['boot.std_err']);
      compare.values('boot.lower', joined['boot.lower'], f['boot.lower']);
      compare.values('boot.upper', joined['boot.upper'], f['boot.upper']);
      compare.values('boot.n_boot', joined['n.boot'], f['boot.n_boot']);
    }
  } catch (error) {
    compare.problems.push(`${error.name}: ${error.message}`);
  } finally {
    if (fit) fit.free();
    if (read) read.samples.free();
    reader.free();
  }
  return compare;
}

async function main() {
  const args = process.argv.slice(2);
  if (args.length < 1) usage();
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
  const cases = loadCases(path.join(repository, 'tests', 'conformance', 'cases.txt'));
  if (cases.length === 0) throw new Error('no conformance cases');

  let passed = 0, failed = 0, compared = 0, differing = 0;
  let largest = null;
  const byField = {};
  for (const testCase of cases) {
    const compare = runCase(core, testCase);
    compared += compare.compared;
    differing += compare.differences.length;
    for (const d of compare.differences) {
      const key = d.field.replace(/^(table|at)\./, '');
      const entry = byField[key] || (byField[key] = { count: 0, ulps: 0, where: '' });
      entry.count++;
      if (d.ulps >= entry.ulps) {
        entry.ulps = d.ulps;
        entry.where = `${testCase.name} ${d.field}[${d.index}]`;
      }
      if (largest === null || d.ulps > largest.ulps) largest = { ...d, name: testCase.name };
    }
    const tooFar = compare.differences.filter((d) => !THROUGH_LIBM.test(d.field) ||
      d.ulps > maxUlps);
    if (compare.problems.length === 0 && tooFar.length === 0 && compare.compared > 0) {
      passed++;
      continue;
    }
    failed++;
    console.log(`FAIL ${testCase.name}: ${compare.problems.length} problems, ` +
      `${tooFar.length} of ${compare.compared} values differ beyond what libm allows ` +
      `(${maxUlps} ulps)`);
    for (const p of compare.problems) console.log(`  ${p}`);
    for (const d of tooFar.slice(0, 20)) {
      console.log(`  ${d.field}[${d.index}]: ${d.got} (${hex(d.got)}), expected ${d.expected} ` +
        `(${hex(d.expected)}), ${d.ulps} ulps`);
    }
  }
  console.log(`core ${core.version()} in WebAssembly: ${cases.length} cases, ${compared} values ` +
    `compared, ${differing} differ from the table's bits`);
  if (largest !== null) {
    console.log(`largest difference: ${largest.ulps} ulps, ${largest.name} ${largest.field}` +
      `[${largest.index}]: ${largest.got} (${hex(largest.got)}), expected ${largest.expected} ` +
      `(${hex(largest.expected)})`);
  }
  for (const [field, d] of Object.entries(byField)) {
    console.log(`  ${field}: ${d.count} differ, at most ${d.ulps} ulps (${d.where})`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : String(error));
  process.exitCode = 1;
});
