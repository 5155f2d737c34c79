// SPDX-License-Identifier: MIT
// worker.js -- the page's Web Worker: it holds the analysis core (compiled
// to WebAssembly, web/build.sh) and does all the reading and fitting, so
// that the page stays responsive on a file of millions of rows.
//
// The page builds this worker from a Blob of three scripts: the core's
// loader (tavisk-core.js, the WebAssembly inlined), web/core-api.js and
// this file.  Every number and every message comes from the core; what is
// here is reading the File in chunks, the progress, the timing, and cutting
// long curves down to what a figure can show.  The file streams through the
// core's reader, which keeps the cells of its records and never the
// records, so that a file of 10^8 records is read in the memory of its
// distinct times.
//
// Messages from the page, each with an id that the answer carries:
//   {type: 'read', file, columns: [time, event, group], weights}
//       -> {type: 'read', records, labels, coding, seconds, memory}
//   {type: 'fit', settings, times, range, width}
//       -> {type: 'fit', summary, notes, values, labels, at, paper, figure, range, seconds,
//           memory}
// (memory: the bytes of the core's WebAssembly memory, the most it has held)
//   {type: 'table-csv'}  -> {type: 'table-csv', pieces}
//   {type: 'paper-csv', times}  -> {type: 'paper-csv', pieces}
//   {type: 'counts-csv'}  -> {type: 'counts-csv', pieces}
// and {type: 'progress', done, total} while a file is read; any problem is
// {type: 'error', stage, message, argument}, the message the core's own
// line, with the page's words for what its hint says, and the argument by
// the core's name.
'use strict';

// The worker never needs the network: the core's WebAssembly is inlined and
// the data comes as a File.  Taking the request functions away makes sure
// that no code in here can make one (the page's Content-Security-Policy
// forbids them too), and makes the loader decode its inlined WebAssembly
// instead of trying to fetch its data: URL first.
for (const name of ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource']) {
  Object.defineProperty(self, name, { value: undefined, writable: false, configurable: false });
}

const CHUNK_BYTES = 4 << 20;
// Chunks read ahead: the browser reads a File more slowly than the core reads
// its text, and several reads at once keep the core busy.
const READ_AHEAD = 4;
// A figure needs no more points than this: past it, curves are read at
// this many times (a step function read at finer steps than a pixel).
const FIGURE_POINTS = 4000;
const MARKS = 1500;
// A figure of a range draws at most this many curves: each is a path of
// up to FIGURE_POINTS points, and a larger step (or the envelope) shows
// the range as well.
const MAX_CURVES = 101;
// The page's words for the core's hints (TAVISK_HINT_*, by name), where
// the command line names its options.
const HINTS = { 'name columns': ' (choose the columns above)',
  'drop missing': '; tick "drop records with missing values" to leave them out' };

const api = self.TaviskCoreApi;
let core = null;
const corePromise = self.createTaviskCore().then((module) => {
  core = api.bind(module);
  return core;
});

let current = null; // {file, names, reader, samples: Map, fit, fitKey}

function post(message, transfer) { self.postMessage(message, transfer || []); }

function fail(id, stage, error) {
  const fromCore = error instanceof api.CoreError;
  const message = fromCore ? error.message + (HINTS[error.hint] || '')
    : `${error.name || 'Error'}: ${error.message || error}`;
  post({ type: 'error', id, stage, message, argument: fromCore ? error.argument : 'none' });
}

function release() {
  if (!current) return;
  if (current.fit) current.fit.free();
  for (const s of current.samples.values()) s.samples.free();
  if (current.reader) current.reader.free();
  current = null;
}

async function read(id, file, columns, weights) {
  release();
  const start = performance.now();
  const reader = new core.CsvReader(columns[0], columns[1], columns[2], file.name, weights || null);
  current = { file, names: columns, reader, samples: new Map(), fit: null, fitKey: null };
  // The next chunks are read by the browser while the core reads this one.
  const chunk = (at) => (at < file.size ? file.slice(at, at + CHUNK_BYTES).arrayBuffer() : null);
  const ahead = [];
  for (let k = 0; k < READ_AHEAD; k++) ahead.push(chunk(k * CHUNK_BYTES));
  for (let at = 0; at < file.size; at += CHUNK_BYTES) {
    const bytes = new Uint8Array(await ahead.shift());
    ahead.push(chunk(at + READ_AHEAD * CHUNK_BYTES));
    reader.feed(bytes);
    post({ type: 'progress', id, done: Math.min(at + CHUNK_BYTES, file.size), total: file.size });
  }
  reader.finish();
  post({ type: 'read', id, records: reader.records(), labels: reader.labels(),
    coding: reader.eventCoding(), seconds: (performance.now() - start) / 1000,
    memory: core.memoryBytes() });
}

function samplesOf(key, reference, drop, coding) {
  let entry = current.samples.get(key);
  if (!entry) {
    // The hash's codings are the core's names ('01', '12'), or '' for the
    // one the values say.
    current.reader.setEventCoding(coding || null);
    entry = current.reader.samples(current.file.name, current.names, reference || null, null,
      drop);
    current.samples.set(key, entry);
  }
  return entry;
}

// Ticks for an axis from 0 to end: round steps, at most about count of them.
function ticks(end, count) {
  if (!(end > 0) || !Number.isFinite(end)) return [0];
  const raw = end / count;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => end / s <= count);
  const out = [];
  for (let k = 0; k * step <= end * (1 + 1e-12); k++) out.push(k * step);
  return out;
}

// The times to draw a curve at: its own rows when they are few, otherwise
// an even grid up to end.
function drawingTimes(rowTimes, end) {
  const within = rowTimes.filter((t) => t <= end);
  if (within.length <= FIGURE_POINTS) return { times: within, exact: true };
  const grid = [];
  for (let k = 0; k <= FIGURE_POINTS; k++) grid.push((end * k) / FIGURE_POINTS);
  return { times: grid, exact: false };
}

function curveOf(fit, end) {
  const { times, exact } = drawingTimes(fit.column('time'), end);
  if (exact) {
    const keep = times.length;
    return { exact, time: times, surv: Array.from(fit.column('surv').subarray(0, keep)),
      lower: Array.from(fit.column('lower').subarray(0, keep)),
      upper: Array.from(fit.column('upper').subarray(0, keep)) };
  }
  const at = fit.at(times);
  return { exact, time: Array.from(at.time), surv: Array.from(at.surv),
    lower: Array.from(at.lower), upper: Array.from(at.upper) };
}

// Censor marks on the curve, as the core places and thins them, one per
// 1/MARKS of the axis at most.
function marksOf(fit, end) {
  const marks = fit.censorMarks(0, end, MARKS);
  return { time: Array.from(marks.time), surv: Array.from(marks.surv) };
}

function fitOf(samples, settings, pmix) {
  const simultaneous = settings.band === 'simultaneous';
  return new core.Fit(samples, { pmix, nmix: settings.nmix, method: settings.method,
    stype: settings.stype, rows: 'time', conf_type: settings.confType,
    conf_int: Number.isNaN(settings.confInt) ? null : settings.confInt, band: settings.band,
    band_from: simultaneous ? settings.bandFrom : null,
    band_to: simultaneous ? settings.bandTo : null });
}

// A simultaneous band over its range only: from band_from (the values in
// force there) through each step up to band_to or the curve's end; null for
// a pointwise band.
function simultaneousBand(fit, values, end) {
  if (core.names(api.ENUM.BAND)[values.band] !== 'simultaneous') return null;
  const from = values.band_from, to = Math.min(values.band_to, end);
  if (!(from <= to)) return null;
  const rows = fit.column('time');
  const times = [from];
  for (const t of rows) if (t > from && t <= to) times.push(t);
  const at = fit.at(times);
  return { from, to, time: Array.from(at.time), lower: Array.from(at.lower),
    upper: Array.from(at.upper) };
}

// A pmix range, FROM:TO:STEP by the core's rule (tavisk_pmix_range): each
// pmix's curve drawn, a fit at a time, or the envelope of the curves, the
// core's (tavisk_range_envelope), read on a grid when it is long.
function rangeOf(fitted, samples, settings, range, end) {
  const pmixes = Array.from(core.pmixRange(range.from, range.to, range.step));
  if (range.view === 'curves') {
    if (pmixes.length > MAX_CURVES) {
      throw new Error(`the page draws at most ${MAX_CURVES} curves, and ${range.from}:` +
        `${range.to}:${range.step} makes ${pmixes.length}: give a larger step, or show the ` +
        'range as an envelope');
    }
    const curves = pmixes.map((p) => {
      // The range's curves are drawn without their bands.
      const fit = fitOf(samples, { ...settings, band: null }, p);
      try {
        const c = curveOf(fit, end);
        return { time: c.time, surv: c.surv };
      } finally {
        fit.free();
      }
    });
    return { view: 'curves', pmix: pmixes, curves };
  }
  const envelope = fitted.rangeEnvelope(pmixes);
  let time = Array.from(envelope.time), low = Array.from(envelope.low);
  let high = Array.from(envelope.high);
  if (time.length > FIGURE_POINTS) {
    // The envelope steps at its times: read it, as a step function, on the
    // figure's grid.
    const grid = drawingTimes(time, end).times;
    const pick = (values) => grid.map((t) => {
      let lo = 0, hi = time.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (time[mid] <= t) lo = mid + 1; else hi = mid;
      }
      return lo === 0 ? 1 : values[lo - 1];
    });
    low = pick(low);
    high = pick(high);
    time = grid;
  }
  return { view: 'envelope', pmix: pmixes, time, lower: low, upper: high };
}

function atObject(at) {
  const out = {};
  for (const [key, column] of Object.entries(at)) out[key] = Array.from(column);
  return out;
}

function fit(id, settings, times, range, axisTicks) {
  if (!current) throw new Error('no file has been read');
  const start = performance.now();
  const key = `${settings.reference === null ? '' : 'r' + settings.reference}|` +
    `${settings.drop ? 1 : 0}|${settings.coding || ''}`;
  const entry = samplesOf(key, settings.reference, settings.drop, settings.coding || '');
  if (current.fit) current.fit.free();
  current.fit = null;
  const fitted = fitOf(entry.samples, settings, settings.pmix);
  current.fit = fitted;
  current.labels = entry.labels;
  const seconds = (performance.now() - start) / 1000;
  const values = fitted.values();
  // Where a figure ends the curve is the core's rule.
  const end = values.drawn_end;
  const asked = times && times.length ? times : fitted.defaultTimes();
  const xTicks = ticks(end, axisTicks || 6);
  // Which rows of numbers at risk the figure shows, and their names, are the core's rule.
  const risk = core.riskRows([fitted], [[current.names[2], entry.labels[0], entry.labels[1]]],
    null, xTicks).map((row) => ({ name: row.name, counts: Array.from(row.counts) }));
  const at = fitted.at(asked);
  post({
    type: 'fit', id, seconds, memory: core.memoryBytes(),
    summary: fitted.summary(current.names[2], entry.labels[0], entry.labels[1], current.file.name,
      entry.dropped, current.names.slice(0, 2)),
    notes: fitted.notes(), values, labels: entry.labels, dropped: entry.dropped,
    rows: fitted.rows(), at: atObject(at),
    // The paper table's headings and cells are the core's.
    paper: { headings: fitted.paperHeadings(current.names[2], entry.labels[0], entry.labels[1],
      false), cells: Array.from(at.surv, (s, k) => core.estimateText(s, at.lower[k],
      at.upper[k], core.setting('decimals').default)) },
    figure: { end, curve: curveOf(fitted, end), marks: marksOf(fitted, end),
      band: simultaneousBand(fitted, values, end),
      ticks: xTicks, risk },
    range: range ? rangeOf(fitted, entry.samples, settings, range, end) : null,
  });
}

// The files the command line writes, by the core's writers, so that the
// page's bytes are the command line's: the table (--out), the paper table
// at the times shown (--times with --out) and the counts (--counts-out).
function tableCsv(id) {
  if (!current || !current.fit) throw new Error('nothing has been fitted');
  const pieces = current.fit.tableCsv();
  post({ type: 'table-csv', id, pieces }, pieces.map((p) => p.buffer));
}

function paperCsv(id, times) {
  if (!current || !current.fit) throw new Error('nothing has been fitted');
  const asked = times && times.length ? times : current.fit.defaultTimes();
  const pieces = current.fit.paperCsv(current.names[2], current.labels[0], current.labels[1],
    asked, core.setting('decimals').default);
  post({ type: 'paper-csv', id, pieces }, pieces.map((p) => p.buffer));
}

function countsCsv(id) {
  if (!current || !current.fit) throw new Error('nothing has been fitted');
  const pieces = current.fit.countsCsv(current.labels[0], current.labels[1]);
  post({ type: 'counts-csv', id, pieces }, pieces.map((p) => p.buffer));
}

self.onmessage = async (event) => {
  const message = event.data;
  try {
    await corePromise;
  } catch (error) {
    fail(message.id, 'load', error);
    return;
  }
  try {
    if (message.type === 'read') await read(message.id, message.file, message.columns, message.weights);
    else if (message.type === 'fit') fit(message.id, message.settings, message.times, message.range, message.ticks);
    else if (message.type === 'table-csv') tableCsv(message.id);
    else if (message.type === 'paper-csv') paperCsv(message.id, message.times);
    else if (message.type === 'counts-csv') countsCsv(message.id);
    else throw new Error(`unknown message '${message.type}'`);
  } catch (error) {
    fail(message.id, message.type, error);
  }
};

// The page's controls take their choices and defaults from the core.
corePromise.then(() => post({ type: 'ready', version: core.version(),
  settings: { method: core.setting('method'), stype: core.setting('stype'),
    conf_type: core.setting('conf_type'), band: core.setting('band') },
  libraryLevel: core.libraryBand().level }), (error) => fail(0, 'load', error));
