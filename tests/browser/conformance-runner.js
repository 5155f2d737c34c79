// SPDX-License-Identifier: MIT
// The conformance table (tests/conformance/cases.txt) on the core compiled
// to WebAssembly, through web/core-api.js, the calls that the page's worker
// makes: in Node (tests/browser/conformance.js) and in headless Chromium's
// Web Worker (tests/browser/test_page.py), the same code on the same
// table.
//
// Each case's records are written as the CSV file that the page would be
// given and read by the core's reader; the records become samples by
// tavisk_csv_samples, as on the page; then the fit's table, values and
// notes, its summary as the page shows it (the file's name on its second
// line), the curve at the case's times with the paper table's headings and
// cells, its quantiles and restricted means, the default times, the censor
// marks, the envelope of its range and, where the case has one, the
// bootstrap's replicates and statistics are compared with the table's bits
// and bytes (signed zeros count, any NaN matches any NaN).  Then the
// settings table, the enumerations' names and the problems that the page
// can meet: its settings, its queries, a table cell's decimals and a range
// FROM:TO:STEP, each with the core's code, argument and message.
//
// What the page does not show is not asked of it here: contrasts, the
// restricted means' lines, a range's text lines and the bootstrap's texts
// and statistics at chosen times (the native, R and Python runners check
// them), and the problems of records, which the page meets through its CSV
// reader, whose messages name the file's lines (tests/analysis/csv_test.cpp).
//
// Values that differ are counted and measured in ulps.  Only the values
// that pass through the C library's exp, log, asin, sin or erfc may differ,
// and by at most maxUlps: WebAssembly's libm is emscripten's musl, whose
// last bits differ from glibc's on some arguments (docs/browser.md).  A
// text may differ only where one of those values does, in the case's own
// values.  Everything else (times, counts, quantiles, settings, names,
// messages) must have the table's bits and bytes.
(function (root) {
  'use strict';

  function loadTable(text) {
    const blocks = [];
    let current = null;
    text.split('\n').forEach((line, k) => {
      if (!line || line.startsWith('#')) return;
      const space = line.indexOf(' ');
      const key = space < 0 ? line : line.slice(0, space);
      const rest = space < 0 ? '' : line.slice(space + 1);
      if (['case', 'setting', 'enum', 'problem'].includes(key)) {
        current = { kind: key, name: rest, fields: {} };
      } else if (key === 'end') {
        blocks.push(current);
        current = null;
      } else if (current === null) {
        throw new Error(`cases.txt:${k + 1}: '${key}' outside a block`);
      } else {
        current.fields[key] = rest ? rest.split(' ') : [];
      }
    });
    return blocks;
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
  // The number of doubles between a and b (Infinity when their signs
  // differ, or one is NaN and the other not).
  function ulps(a, b) {
    if (Number.isNaN(a) || Number.isNaN(b)) return Infinity;
    if (Math.sign(a) !== Math.sign(b) && a !== 0 && b !== 0) return Infinity;
    const d = BigInt.asIntN(64, bitsOf(Math.abs(a))) - BigInt.asIntN(64, bitsOf(Math.abs(b)));
    return Number(d < 0n ? -d : d);
  }
  // A text of the table: the hexadecimal digits of its UTF-8 bytes.
  function textOf(values) {
    const digits = values.join('');
    const bytes = new Uint8Array(digits.length / 2);
    for (let k = 0; k < bytes.length; k++) bytes[k] = parseInt(digits.substr(2 * k, 2), 16);
    return new TextDecoder().decode(bytes);
  }

  // The fields whose values come out of the C library's transcendental
  // functions: the curve and its band, the check's statistic, the
  // bootstrap's curves and their statistics, and what is read from them.
  const THROUGH_LIBM = new RegExp('^(table|at)\\.(surv|std\\.err|lower|upper|upper\\.uncapped|' +
    'cumhaz|std\\.cumhaz)$|^boot\\.(curves|std_err|lower|upper)$|' +
    '^value\\.(check_statistic|check_p_value|check_difference|check_surv_difference|' +
    'check_harm|ties_form|ties_at_risk|band_critical)$|' +
    '^censor\\.surv$|^range\\.envelope\\.(low|high)$|^rmean\\.(rmean|std_err|lower|upper)$');

  class Comparison {
    constructor(name) {
      this.name = name;
      this.compared = 0;
      this.differences = []; // {field, index, got, expected, ulps}
      this.texts = []; // texts that differ: {field, got, expected}
      this.problems = [];
    }
    values(field, got, expectedHex) {
      if (expectedHex === undefined) {
        this.problems.push(`${field}: not in the table`);
        return;
      }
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
    text(field, got, expected) {
      this.compared++;
      if (got !== expected) this.texts.push({ field, got, expected });
    }
    exact(field, got, expected) {
      this.compared++;
      if (got !== expected) this.problems.push(`${field}: ${JSON.stringify(got)}, expected ` +
        JSON.stringify(expected));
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

  // The records as a CSV file; with weights (the block's, or undefined),
  // their frequency weights as the column n, a missing one an empty field.
  function csvOf(time, status, group, weights) {
    const quote = (s) => (/[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s);
    const lines = [weights ? 'time,event,group,n' : 'time,event,group'];
    time.forEach((t, k) => lines.push(`${t},${status[k]},${quote(group[k])}` +
      (weights ? `,${weights[k] === 'nan' ? '' : weights[k]}` : '')));
    return lines.join('\n') + '\n';
  }

  // The samples of records as the page makes them: a CSV file read by the
  // core's reader, with the weights column n where weighted is true.
  // {read, reader} to free.
  function samplesOfCsv(core, text, reference, weighted, withWeights) {
    const reader = new core.CsvReader('time', 'event', 'group', 'data.csv',
      withWeights ? 'n' : null);
    try {
      reader.feed(new TextEncoder().encode(text));
      reader.finish();
      return { reader, read: reader.samples('data.csv', ['time', 'event', 'group'],
        reference || null, weighted || null, false) };
    } catch (error) {
      reader.free();
      throw error;
    }
  }

  function settingsOf(f) {
    const confInt = decimal(f.conf_int[0]);
    const settings = { pmix: decimal(f.pmix[0]), nmix: decimal(f.nmix[0]), method: f.method[0],
      stype: Number(f.stype[0]), rows: f.rows[0], conf_type: f.conf_type[0],
      conf_int: Number.isNaN(confInt) ? null : confInt };
    if (f.band) {
      // A simultaneous band, its seed as its digits.
      Object.assign(settings, { band: f.band[0], band_from: decimal(f.band_from[0]),
        band_to: decimal(f.band_to[0]), band_draws: decimal(f.band_draws[0]),
        seed: f.band_seed[0] });
    }
    return settings;
  }

  function runCase(core, api, testCase) {
    const f = testCase.fields;
    const compare = new Comparison(testCase.name);
    const labels = f.labels.map((h) => textOf([h]));
    const group = f.group.map((g) => (g === 'a' ? labels[0] : labels[1]));
    let made = null, fit = null;
    try {
      made = samplesOfCsv(core, csvOf(f.time, f.status, group, f.weights), null, null,
        Boolean(f.weights));
      const read = made.read;
      if (read.labels[0] !== labels[0] || read.labels[1] !== labels[1]) {
        compare.problems.push(`labels ${read.labels}, expected ${labels}`);
      }
      fit = new core.Fit(read.samples, settingsOf(f));
      const columns = core.names(api.ENUM.COLUMN);
      columns.forEach((name) => compare.values(`table.${name}`, fit.column(name),
        f[`table.${name}`]));
      for (const field of Object.keys(f)) {
        if (!field.startsWith('value.')) continue;
        const name = field.slice('value.'.length);
        if (!core.names(api.ENUM.VALUE).includes(name)) {
          compare.problems.push(`${field}: not a value of the core`);
        } else {
          compare.values(field, [fit.value(name)], f[field]);
        }
      }
      fit.notes().forEach((note, k) => {
        const expected = f[`note.${k + 1}`];
        if (!expected) {
          compare.problems.push(`note.${k + 1}: not in the table: ${note.text}`);
          return;
        }
        compare.exact(`note.${k + 1} kind`, note.kind.toUpperCase().replace(/ /g, '_'),
          expected[0]);
        compare.text(`note.${k + 1}`, note.text, textOf([expected[1]]));
      });
      if (f[`note.${fit.notes().length + 1}`]) compare.problems.push('a note is missing');
      // The page's summary names its file, on the second line.
      const summary = textOf(f['text.summary']);
      const cut = summary.indexOf('\n');
      compare.text('text.summary', fit.summary('group', labels[0], labels[1], 'data.csv', 0,
        ['time', 'status']),
        `${summary.slice(0, cut)}\n  data: data.csv${summary.slice(cut)}`);
      const times = f.times.map(decimal);
      const at = fit.at(times);
      columns.forEach((name) => compare.values(`at.${name}`, at[name], f[`at.${name}`]));
      compare.text('paper.headings', fit.paperHeadings('group', labels[0], labels[1], false)
        .join('\n'), textOf(f['paper.headings']));
      compare.text('paper.headings_at_pmix', fit.paperHeadings('group', labels[0], labels[1],
        true).join('\n'), textOf(f['paper.headings_at_pmix']));
      const risk = core.riskRows([fit], [['group', labels[0], labels[1]]], null, times);
      compare.text('risk.rows', risk.map((row) => row.name).join('\n'), textOf(f['risk.rows']));
      compare.values('risk.counts', risk.flatMap((row) => Array.from(row.counts)),
        f['risk.counts']);
      const decimals = Number(f.decimals[0]);
      const cells = Array.from(at.surv, (s, k) => core.estimateText(s, at.lower[k], at.upper[k],
        decimals));
      compare.text('paper.cells', cells.join('|'), f['paper.cells'].map((h) => textOf([h]))
        .join('|'));
      compare.values('default_times', fit.defaultTimes(), f.default_times);
      const marks = fit.censorMarks(decimal(f.censor_from[0]), decimal(f.censor_to[0]),
        Number(f.censor_bins[0]));
      compare.values('censor.time', marks.time, f['censor.time']);
      compare.values('censor.surv', marks.surv, f['censor.surv']);
      compare.exact('censor.all', String(marks.all), f['censor.all'][0]);
      const q = fit.quantile(f.probs.map(decimal));
      compare.values('quantile', q.quantile, f.quantile);
      compare.values('quantile.lower', q.lower, f['quantile.lower']);
      compare.values('quantile.upper', q.upper, f['quantile.upper']);
      const means = fit.rmean(f.rmean.map(decimal));
      compare.values('rmean.rmean', means.rmean, f['rmean.rmean']);
      compare.values('rmean.std_err', means.se, f['rmean.std_err']);
      compare.values('rmean.lower', means.lower, f['rmean.lower']);
      compare.values('rmean.upper', means.upper, f['rmean.upper']);
      if (f.range_pmix) {
        const envelope = fit.rangeEnvelope(f.range_pmix.map(decimal));
        for (const key of ['time', 'low', 'high']) {
          compare.values(`range.envelope.${key}`, envelope[key], f[`range.envelope.${key}`]);
        }
      }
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
      if (made) {
        made.read.samples.free();
        made.reader.free();
      }
    }
    return compare;
  }

  function runSetting(core, block) {
    const compare = new Comparison(block.name);
    const f = block.fields;
    try {
      const entry = core.setting(block.name);
      const choices = f.choices || null;
      const defaultValue = decimal(f.default[0]);
      compare.exact('default', choices ? entry.default : hex(entry.default),
        choices ? choices[defaultValue] : hex(defaultValue));
      compare.values('lowest', [entry.lowest], [hex(decimal(f.lowest[0]))]);
      compare.values('highest', [entry.highest], [hex(decimal(f.highest[0]))]);
      compare.exact('choices', JSON.stringify(entry.choices), JSON.stringify(choices));
    } catch (error) {
      compare.problems.push(`${error.name}: ${error.message}`);
    }
    return compare;
  }

  function runEnum(core, api, block) {
    const compare = new Comparison(block.name);
    const expected = Object.keys(block.fields).map((k) => block.fields[k].join(' '));
    compare.exact('names', JSON.stringify(core.names(api.ENUM[block.name.toUpperCase()])),
      JSON.stringify(expected));
    return compare;
  }

  // The problems that the page meets, and the call that meets each.
  const PAGE_CALLS = ['fit', 'at', 'quantile', 'rmean', 'estimate_text', 'pmix_range'];

  function pageProblem(block) {
    const f = block.fields;
    if (!PAGE_CALLS.includes(f.call[0])) return false;
    // A weight's problem is the reader's line, naming the file, the line and
    // the column (see runProblem).
    if (f.weights) return f.call[0] === 'fit';
    if (f.call[0] === 'fit' || !f.message) {
      // Through the page's settings, not its records.
      return !(f.argument && ['time', 'status', 'group', 'reference'].includes(f.argument[0])) &&
        !f.reference && !f.weighted;
    }
    return true;
  }

  function runProblem(core, api, block) {
    const compare = new Comparison(block.name);
    const f = block.fields;
    const call = f.call[0];
    const numbers = (key) => f[key].map(decimal);
    let made = null, fit = null, got = null, thrown = null;
    try {
      if (call === 'pmix_range') {
        got = core.pmixRange(...numbers('range'));
      } else if (call === 'estimate_text') {
        got = core.estimateText(...numbers('estimate'), Number(f.decimals[0]));
      } else {
        made = samplesOfCsv(core, csvOf(f.time, f.status, f.group, f.weights), null, null,
          Boolean(f.weights));
        const settings = {};
        for (const key of Object.keys(f)) {
          if (!key.startsWith('set.')) continue;
          const name = key.slice(4);
          settings[name] = core.setting(name).choices ? f[key][0] : decimal(f[key][0]);
        }
        fit = new core.Fit(made.read.samples, settings);
        if (call === 'at') fit.at(numbers('times'));
        if (call === 'quantile') fit.quantile(numbers('probs'));
        if (call === 'rmean') fit.rmean(numbers('tau'));
      }
    } catch (error) {
      thrown = error;
    } finally {
      if (fit) fit.free();
      if (made) {
        made.read.samples.free();
        made.reader.free();
      }
    }
    if (f.code[0] === 'ok') {
      if (thrown) compare.problems.push(`${thrown.name}: ${thrown.message}`);
      else if (call === 'pmix_range') compare.values('values', got, f.values);
      else compare.exact('text', got, textOf(f.text));
      return compare;
    }
    if (!(thrown instanceof api.CoreError)) {
      compare.problems.push(thrown ? `${thrown.name}: ${thrown.message}` : 'no problem');
      return compare;
    }
    if (f.weights) {
      // The reader's problem names the column and the line of the file
      // (the header is line 1), the record's number, the core's message;
      // a weight it cannot take is an input it cannot read (bad input).
      const line = Number(f.record[0]) + 2;
      compare.exact('code', thrown.code, f.code[0] === 'bad' ? 'bad input' : f.code.join(' '));
      compare.exact('argument', thrown.argument, 'weights');
      compare.exact('message', thrown.message.startsWith(
        `data.csv:${line}: n ${textOf(f.message)}`) ? 'the table\'s' : thrown.message,
        'the table\'s');
      return compare;
    }
    compare.exact('code', thrown.code, f.code.join(' '));
    compare.exact('argument', thrown.argument, f.argument[0]);
    compare.exact('record', String(thrown.record), f.record[0]);
    compare.exact('hint', thrown.hint, f.hint.join(' '));
    compare.exact('message', thrown.message, textOf(f.message));
    return compare;
  }

  // Runs the table; returns {passed, failed, lines}: a line per block that
  // fails, then the counts, the last "N passed, N failed".
  function run(core, api, tableText, maxUlps) {
    const blocks = loadTable(tableText);
    const lines = [];
    let passed = 0, failed = 0, compared = 0, differing = 0, skipped = 0;
    let largest = null;
    const byField = {};
    for (const block of blocks) {
      let compare;
      if (block.kind === 'case') compare = runCase(core, api, block);
      else if (block.kind === 'setting') compare = runSetting(core, block);
      else if (block.kind === 'enum') compare = runEnum(core, api, block);
      else if (pageProblem(block)) compare = runProblem(core, api, block);
      else {
        skipped++;
        continue;
      }
      compared += compare.compared;
      differing += compare.differences.length;
      for (const d of compare.differences) {
        const key = d.field.replace(/^(table|at)\./, '');
        const entry = byField[key] || (byField[key] = { count: 0, ulps: 0, where: '' });
        entry.count++;
        if (d.ulps >= entry.ulps) {
          entry.ulps = d.ulps;
          entry.where = `${block.name} ${d.field}[${d.index}]`;
        }
        if (largest === null || d.ulps > largest.ulps) largest = { ...d, name: block.name };
      }
      const tooFar = compare.differences.filter((d) => !THROUGH_LIBM.test(d.field) ||
        d.ulps > maxUlps);
      // A text may differ only where a value it shows came through libm
      // differently.
      const texts = compare.differences.length === 0 ? compare.texts : [];
      if (compare.problems.length === 0 && tooFar.length === 0 && texts.length === 0 &&
          compare.compared > 0) {
        passed++;
        continue;
      }
      failed++;
      lines.push(`FAIL ${block.kind} ${block.name}: ${compare.problems.length} problems, ` +
        `${tooFar.length} of ${compare.compared} values differ beyond what libm allows ` +
        `(${maxUlps} ulps), ${texts.length} texts differ`);
      for (const p of compare.problems) lines.push(`  ${p}`);
      for (const d of tooFar.slice(0, 20)) {
        lines.push(`  ${d.field}[${d.index}]: ${d.got} (${hex(d.got)}), expected ${d.expected} ` +
          `(${hex(d.expected)}), ${d.ulps} ulps`);
      }
      for (const t of texts) {
        lines.push(`  ${t.field}: ${JSON.stringify(t.got)}, expected ${JSON.stringify(t.expected)}`);
      }
    }
    lines.push(`core ${core.version()} in WebAssembly: ${blocks.length - skipped} blocks ` +
      `(${skipped} problems the page does not meet left out), ${compared} values and texts ` +
      `compared, ${differing} values differ from the table's bits`);
    if (largest !== null) {
      lines.push(`largest difference: ${largest.ulps} ulps, ${largest.name} ${largest.field}` +
        `[${largest.index}]: ${largest.got} (${hex(largest.got)}), expected ${largest.expected} ` +
        `(${hex(largest.expected)})`);
    }
    for (const [field, d] of Object.entries(byField)) {
      lines.push(`  ${field}: ${d.count} differ, at most ${d.ulps} ulps (${d.where})`);
    }
    if (blocks.filter((b) => b.kind === 'case').length === 0) {
      failed++;
      lines.push('no cases in the table');
    }
    lines.push(`${passed} passed, ${failed} failed`);
    return { passed, failed, lines };
  }

  const runner = { run };
  if (typeof module === 'object' && module.exports) module.exports = runner;
  else root.TaviskConformance = runner;
})(typeof self !== 'undefined' ? self : globalThis);
