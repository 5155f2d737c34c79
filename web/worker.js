// SPDX-License-Identifier: MIT
// worker.js -- the page's Web Worker: it holds the analysis core (compiled
// to WebAssembly, web/build.sh) and does all the reading and fitting, so
// that the page stays responsive on a file of millions of rows.
//
// The page builds this worker from a Blob of three scripts: the core's
// loader (tavisk-core.js, the WebAssembly inlined), web/core-api.js and
// this file.  Every number and every message comes from the core; what is
// here is reading the File in chunks, the progress, the timing, and cutting
// long curves down to what a figure can show.
//
// Messages from the page, each with an id that the answer carries:
//   {type: 'read', file, columns: [time, event, group]}
//       -> {type: 'read', records, labels, coding, seconds}
//   {type: 'fit', settings, times, range, width}
//       -> {type: 'fit', summary, notes, values, labels, at, figure, range, seconds}
//   {type: 'table-csv'}  -> {type: 'table-csv', text}
// and {type: 'progress', done, total} while a file is read; any problem is
// {type: 'error', stage, message}, the message the core's own line.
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
// A figure needs no more points than this: past it, curves are read at
// this many times (a step function read at finer steps than a pixel).
const FIGURE_POINTS = 4000;
const MARKS = 1500;
// How the page asks the user to drop records with missing values, where the
// command line says --drop-missing.
const DROP_HINT = 'tick "drop records with missing values" to leave them out';

const api = self.TaviskCoreApi;
let core = null;
const corePromise = self.createTaviskCore().then((module) => {
  core = api.bind(module);
  return core;
});

let current = null; // {file, names, reader, samples: Map, fit, fitKey}

function post(message, transfer) { self.postMessage(message, transfer || []); }

function fail(id, stage, error) {
  const message = error instanceof api.CoreError ? error.message : `${error.name || 'Error'}: ${error.message || error}`;
  post({ type: 'error', id, stage, message,
    argument: error instanceof api.CoreError ? error.argument : 0 });
}

function release() {
  if (!current) return;
  if (current.fit) current.fit.free();
  for (const s of current.samples.values()) s.samples.free();
  if (current.reader) current.reader.free();
  current = null;
}

async function read(id, file, columns) {
  release();
  const start = performance.now();
  const reader = new core.CsvReader(columns[0], columns[1], columns[2], file.name);
  current = { file, names: columns, reader, samples: new Map(), fit: null, fitKey: null };
  const sync = new FileReaderSync();
  for (let at = 0; at < file.size; at += CHUNK_BYTES) {
    const bytes = new Uint8Array(sync.readAsArrayBuffer(file.slice(at, at + CHUNK_BYTES)));
    try {
      reader.feed(bytes);
    } catch (error) {
      throw hinted(error);
    }
    post({ type: 'progress', id, done: Math.min(at + CHUNK_BYTES, file.size), total: file.size });
  }
  try {
    reader.finish();
  } catch (error) {
    throw hinted(error);
  }
  post({ type: 'read', id, records: reader.records(), labels: reader.labels(),
    coding: reader.eventCoding(), seconds: (performance.now() - start) / 1000 });
}

// A missing column is the user's to choose, as the command line's message
// names its options.
function hinted(error) {
  if (error instanceof api.CoreError && error.message.includes("no column '")) {
    error.message += ' (choose the columns above)';
  }
  return error;
}

// The core's codings that the page offers, by the hash's names.
const CODINGS = { '': -1, '01': api.constants.STATUS_ZERO_ONE,
  '12': api.constants.STATUS_ONE_TWO };

function samplesOf(key, reference, drop, coding) {
  let entry = current.samples.get(key);
  if (!entry) {
    current.reader.setEventCoding(CODINGS[coding] ?? -1);
    entry = current.reader.samples(current.file.name, current.names, reference || null, drop,
      DROP_HINT);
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

function figureEnd(values, times) {
  const last = times.length ? times[times.length - 1] : 0;
  if (Number.isFinite(values.defined_to)) return values.defined_to;
  if (Number.isFinite(values.follow_up_end)) return values.follow_up_end;
  return last;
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
  const { times, exact } = drawingTimes(fit.column(0), end);
  if (exact) {
    const keep = times.length;
    return { exact, time: times, surv: Array.from(fit.column(7).subarray(0, keep)),
      lower: Array.from(fit.column(9).subarray(0, keep)),
      upper: Array.from(fit.column(10).subarray(0, keep)) };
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
  return new core.Fit(samples, { pmix, nmix: settings.nmix, method: settings.method,
    stype: settings.stype, rows: 'time', confType: settings.confType,
    confInt: settings.confInt });
}

// A pmix range: one fit per pmix, each curve drawn, or their pointwise
// minimum and maximum at the union of their table times (read with
// tavisk_fit_at), on a grid when that union is long.
function rangeOf(samples, settings, range, end) {
  const pmixes = [];
  const count = Math.max(2, Math.min(50, Math.round(range.count)));
  for (let k = 0; k < count; k++) pmixes.push(range.from + ((range.to - range.from) * k) / (count - 1));
  const fits = [];
  try {
    for (const p of pmixes) fits.push(fitOf(samples, settings, p));
    if (range.view === 'curves') {
      return { view: 'curves', pmix: pmixes, curves: fits.map((fit) => {
        const c = curveOf(fit, end);
        return { time: c.time, surv: c.surv };
      }) };
    }
    const union = new Set();
    for (const fit of fits) for (const t of fit.column(0)) if (t <= end) union.add(t);
    let times = Array.from(union).sort((a, b) => a - b);
    if (times.length > FIGURE_POINTS) times = drawingTimes(times, end).times;
    const lo = new Array(times.length).fill(NaN), hi = new Array(times.length).fill(NaN);
    let at = null;
    for (const fit of fits) {
      at = fit.at(times);
      at.surv.forEach((s, k) => {
        if (Number.isNaN(s)) return;
        if (!(s >= lo[k])) lo[k] = s;
        if (!(s <= hi[k])) hi[k] = s;
      });
    }
    return { view: 'envelope', pmix: pmixes, time: at ? Array.from(at.time) : [], lower: lo, upper: hi };
  } finally {
    for (const fit of fits) fit.free();
  }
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
  const seconds = (performance.now() - start) / 1000;
  const values = fitted.values();
  const rowTimes = fitted.column(0);
  const end = figureEnd(values, rowTimes);
  const asked = times && times.length ? times : fitted.defaultTimes();
  const xTicks = ticks(end, axisTicks || 6);
  const risk = fitted.at(xTicks);
  post({
    type: 'fit', id, seconds,
    summary: fitted.summary(current.names[2], entry.labels[0], entry.labels[1], current.file.name,
      entry.dropped),
    notes: fitted.notes(), values, labels: entry.labels, dropped: entry.dropped,
    rows: fitted.rows(), at: atObject(fitted.at(asked)),
    figure: { end, curve: curveOf(fitted, end), marks: marksOf(fitted, end),
      ticks: xTicks, risk1: Array.from(risk['n.risk1']), risk2: Array.from(risk['n.risk2']) },
    range: range ? rangeOf(entry.samples, settings, range, end) : null,
  });
}

// The fit's table as the command line's --out writes it: its columns, each
// double in the shortest form that reads back to the same bits.
function tableCsv(id) {
  if (!current || !current.fit) throw new Error('nothing has been fitted');
  const names = api.COLUMN_NAMES.slice(0, 13);
  const columns = names.map((_, c) => current.fit.column(c));
  const text = (x) => (Number.isNaN(x) ? 'NaN' : x === Infinity ? 'inf' : x === -Infinity ? '-inf' : String(x));
  const lines = [names.join(',')];
  const rows = current.fit.rows();
  for (let k = 0; k < rows; k++) lines.push(columns.map((column) => text(column[k])).join(','));
  post({ type: 'table-csv', id, text: lines.join('\n') + '\n' });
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
    if (message.type === 'read') await read(message.id, message.file, message.columns);
    else if (message.type === 'fit') fit(message.id, message.settings, message.times, message.range, message.ticks);
    else if (message.type === 'table-csv') tableCsv(message.id);
    else throw new Error(`unknown message '${message.type}'`);
  } catch (error) {
    fail(message.id, message.type, error);
  }
};

corePromise.then(() => post({ type: 'ready', version: core.version() }),
  (error) => fail(0, 'load', error));
