// SPDX-License-Identifier: MIT
// core-api.js -- the analysis core's C interface (analysis/tavisk_analysis.h)
// for JavaScript, on the core compiled to WebAssembly (web/build.sh).
//
// The page's worker and the conformance runner (tests/browser/conformance.js)
// both call the core through this file and nothing else, so the runner
// checks the calls that the page makes.  It holds no rule of an analysis:
// it moves arrays and strings in and out of the module's memory, turns a
// tavisk_problem into a CoreError, and frees what it allocated.  The
// constants are the header's.
//
// int64_t arguments and results are BigInt (the module is built with
// WASM_BIGINT); pointers and size_t are 32-bit numbers.

(function (root) {
  'use strict';

  const PROBLEM_BYTES = 416; // int32 code, int32 argument, int64 record, char message[400]

  const constants = {
    PROBLEM_BAD_VALUE: 1, PROBLEM_TOO_LARGE: 2, PROBLEM_NO_MEMORY: 3, PROBLEM_BAD_INPUT: 4,
    STATUS_NUMBERS: 0, STATUS_LOGICAL: 1, STATUS_ZERO_ONE: 2, STATUS_ONE_TWO: 3,
    METHOD_HAZARD: 0, METHOD_CURVES: 1,
    ROWS_TIME: 0, ROWS_EVENT: 1,
    CONF_LOG: 0, CONF_LOG_LOG: 1, CONF_PLAIN: 2, CONF_LOGIT: 3, CONF_ARCSIN: 4,
    COUNT_COLUMNS: 7, COLUMNS: 14, VALUES: 28,
    CSV_TIME: 0, CSV_EVENT: 1, CSV_GROUP: 2,
  };
  // Column and value names as the conformance table and the CSV write them,
  // in the order of TAVISK_COLUMN_* and TAVISK_VALUE_*.
  const COLUMN_NAMES = ['time', 'n.risk1', 'n.event1', 'n.censor1', 'n.risk2', 'n.event2',
    'n.censor2', 'surv', 'std.err', 'lower', 'upper', 'cumhaz', 'std.cumhaz',
    'upper_uncapped'];
  const COUNT_NAMES = ['time', 'n.risk1', 'n.event1', 'n.censor1', 'n.risk2', 'n.event2',
    'n.censor2'];
  const VALUE_NAMES = ['pmix', 'nmix', 'conf_int', 'z', 'n1', 'n2', 'events1', 'events2',
    'censored1', 'censored2', 'median', 'median_lower', 'median_upper', 'defined_to',
    'rows_left_out', 'follow_up_end', 'check_statistic', 'check_p_value', 'check_times',
    'undefined_sample', 'method', 'stype', 'rows', 'conf_type', 'library_band', 'check_time',
    'check_difference', 'check_surv_difference'];
  const NOTE_NAMES = ['CHECK', 'CENSORING_DIFFERS', 'UNDEFINED', 'THIN_SAMPLE', 'NO_EVENTS',
    'PMIX_AT_EDGE'];
  const METHODS = ['hazard', 'curves'];
  const ROWS = ['time', 'event'];
  const CONF_TYPES = ['log', 'log-log', 'plain', 'logit', 'arcsin'];

  class CoreError extends Error {
    constructor(code, argument, record, message) {
      super(message);
      this.name = 'CoreError';
      this.code = code;
      this.argument = argument;
      this.record = record;
    }
  }

  function bind(M) {
    const f64 = () => M.HEAPF64;
    const u8 = () => M.HEAPU8;

    // Memory of the module that is freed in one go, however the call ends.
    function scope(body) {
      const taken = [];
      const alloc = (bytes) => {
        const p = M._malloc(Math.max(bytes, 1));
        if (!p) throw new CoreError(constants.PROBLEM_NO_MEMORY, 0, -1, 'out of memory');
        taken.push(p);
        return p;
      };
      try {
        return body(alloc);
      } finally {
        for (const p of taken) M._free(p);
      }
    }

    function doubles(alloc, values) {
      const p = alloc(values.length * 8);
      f64().set(values, p / 8);
      return p;
    }
    function readDoubles(p, n) {
      return new Float64Array(f64().buffer, p, n).slice();
    }
    function string(alloc, text) {
      if (text === null || text === undefined) return 0;
      const bytes = M.lengthBytesUTF8(text) + 1;
      const p = alloc(bytes);
      M.stringToUTF8(text, p, bytes);
      return p;
    }
    function problemAt(p) {
      const view = new DataView(u8().buffer, p, PROBLEM_BYTES);
      return new CoreError(view.getInt32(0, true), view.getInt32(4, true),
        Number(view.getBigInt64(8, true)), M.UTF8ToString(p + 16, 400));
    }
    // Runs a call that takes a problem as its last argument; throws its problem.
    function checked(alloc, call) {
      const problem = alloc(PROBLEM_BYTES);
      u8().fill(0, problem, problem + PROBLEM_BYTES);
      const code = call(problem);
      if (typeof code === 'bigint' ? code < 0n : code !== 0) throw problemAt(problem);
      return code;
    }
    function handleOut(alloc) {
      const p = alloc(4);
      M.HEAPU32[p >> 2] = 0;
      return p;
    }

    class Samples {
      constructor(handle) { this.handle = handle; }
      static fromRecords(time, status, sample2, coding) {
        const n = time.length;
        return scope((alloc) => {
          const out = handleOut(alloc);
          const t = doubles(alloc, time), s = doubles(alloc, status);
          const g = alloc(n);
          u8().set(sample2, g);
          checked(alloc, (problem) => M._tavisk_samples_from_records(t, s, g, BigInt(n), coding,
            out, problem));
          return new Samples(M.HEAPU32[out >> 2]);
        });
      }
      times() { return Number(M._tavisk_samples_times(this.handle)); }
      column(which) {
        const n = this.times();
        return scope((alloc) => {
          const p = alloc(n * 8);
          if (M._tavisk_samples_column(this.handle, which, p, BigInt(n)) !== 0) {
            throw new RangeError(`no count column ${which}`);
          }
          return readDoubles(p, n);
        });
      }
      total(sample, what) { return M._tavisk_samples_total(this.handle, sample, what); }
      free() {
        if (this.handle) M._tavisk_samples_free(this.handle);
        this.handle = 0;
      }
    }

    // settings: {pmix, nmix, method, stype, rows, confType, confInt}, the
    // last four by name ('hazard', 'time', 'log') and confInt NaN for the
    // library's own band.
    function settingsArguments(settings) {
      const index = (list, name, what) => {
        const k = list.indexOf(name);
        if (k < 0) throw new CoreError(constants.PROBLEM_BAD_VALUE, 0, -1, `no ${what} '${name}'`);
        return k;
      };
      return [settings.pmix, settings.nmix, index(METHODS, settings.method || 'hazard', 'method'),
        settings.stype || 1, index(ROWS, settings.rows || 'time', 'rows'),
        index(CONF_TYPES, settings.confType || 'log', 'conf.type'),
        settings.confInt === undefined || settings.confInt === null ? NaN : settings.confInt];
    }

    function checkSettings(settings) {
      const args = settingsArguments(settings);
      scope((alloc) => checked(alloc, (problem) => M._tavisk_settings_check(...args, problem)));
    }

    class Fit {
      constructor(samples, settings) {
        const args = settingsArguments(settings);
        this.handle = scope((alloc) => {
          const out = handleOut(alloc);
          checked(alloc, (problem) => M._tavisk_fit_new(samples.handle, ...args, out, problem));
          return M.HEAPU32[out >> 2];
        });
      }
      rows() { return Number(M._tavisk_fit_rows(this.handle)); }
      column(which) {
        const n = this.rows();
        return scope((alloc) => {
          const p = alloc(n * 8);
          if (M._tavisk_fit_column(this.handle, which, p, BigInt(n)) !== 0) {
            throw new RangeError(`no column ${which}`);
          }
          return readDoubles(p, n);
        });
      }
      value(which) { return M._tavisk_fit_value(this.handle, which); }
      values() {
        const out = {};
        VALUE_NAMES.forEach((name, k) => { out[name] = this.value(k); });
        return out;
      }
      notes() {
        const notes = [];
        const n = M._tavisk_fit_notes(this.handle);
        for (let i = 0; i < n; i++) {
          notes.push({ kind: M._tavisk_fit_note_kind(this.handle, i),
            text: M.UTF8ToString(M._tavisk_fit_note_text(this.handle, i)) });
        }
        return notes;
      }
      // The curve at the times: {time, ..., upper_uncapped} of the distinct
      // times in ascending order, as Float64Arrays named as COLUMN_NAMES.
      at(times) {
        const n = times.length;
        return scope((alloc) => {
          const t = doubles(alloc, times);
          const out = alloc(constants.COLUMNS * n * 8);
          const count = Number(checked(alloc, (problem) =>
            M._tavisk_fit_at(this.handle, t, BigInt(n), out, problem)));
          const columns = {};
          COLUMN_NAMES.forEach((name, c) => {
            columns[name] = readDoubles(out + c * n * 8, count);
          });
          return columns;
        });
      }
      // Where a figure marks the censorings in [from, to], thinned to one per
      // bin (tavisk_fit_censor_marks): {time, surv} as Float64Arrays.
      censorMarks(from, to, bins) {
        const count = Number(M._tavisk_fit_censor_marks(this.handle, from, to, bins, 0, 0n, 0));
        if (count < 0) throw new Error('tavisk: no censor marks for these bounds');
        return scope((alloc) => {
          const out = alloc(Math.max(2 * count, 1) * 8);
          M._tavisk_fit_censor_marks(this.handle, from, to, bins, out, BigInt(count), 0);
          return { time: readDoubles(out, count), surv: readDoubles(out + count * 8, count) };
        });
      }
      quantile(probs) {
        const n = probs.length;
        return scope((alloc) => {
          const p = doubles(alloc, probs);
          const q = alloc(n * 8), lo = alloc(n * 8), hi = alloc(n * 8);
          checked(alloc, (problem) => M._tavisk_fit_quantile(this.handle, p, BigInt(n), q, lo, hi,
            problem));
          return { quantile: readDoubles(q, n), lower: readDoubles(lo, n),
            upper: readDoubles(hi, n) };
        });
      }
      // The times a summary shows when none are asked for.
      defaultTimes() {
        const count = M._tavisk_fit_default_times(this.handle, 0, 0);
        return scope((alloc) => {
          const out = alloc(Math.max(count, 1) * 8);
          M._tavisk_fit_default_times(this.handle, out, count);
          return readDoubles(out, count);
        });
      }
      // The restricted means up to taus: {rmean, stdErr, lower, upper}.
      rmean(taus) {
        const n = taus.length;
        return scope((alloc) => {
          const t = doubles(alloc, taus);
          const out = [0, 1, 2, 3].map(() => alloc(n * 8));
          checked(alloc, (problem) => M._tavisk_fit_rmean(this.handle, t, BigInt(n), ...out,
            problem));
          const [rmean, stdErr, lower, upper] = out.map((p) => readDoubles(p, n));
          return { rmean, stdErr, lower, upper };
        });
      }
      summary(group, label1, label2, source, dropped) {
        return scope((alloc) => {
          const args = [string(alloc, group), string(alloc, label1), string(alloc, label2),
            string(alloc, source), BigInt(dropped || 0)];
          const size = (M._tavisk_fit_summary(this.handle, ...args, 0, 0) >>> 0) + 1;
          const buffer = alloc(size);
          M._tavisk_fit_summary(this.handle, ...args, buffer, size);
          return M.UTF8ToString(buffer, size);
        });
      }
      // Replicates first .. first + count - 1: {curves (count x rows), pmix,
      // definedTo}.
      bootstrapDraw(seed, first, count) {
        const rows = this.rows();
        return scope((alloc) => {
          const curves = alloc(count * rows * 8), pmix = alloc(count * 8);
          const definedTo = alloc(count * 8);
          checked(alloc, (problem) => M._tavisk_bootstrap_draw(this.handle,
            BigInt.asUintN(64, BigInt(seed)), BigInt(first), BigInt(count), curves, pmix,
            definedTo, problem));
          return { curves: readDoubles(curves, count * rows), pmix: readDoubles(pmix, count),
            definedTo: readDoubles(definedTo, count) };
        });
      }
      free() {
        if (this.handle) M._tavisk_fit_free(this.handle);
        this.handle = 0;
      }
    }

    function bootstrapSummary(curves, replicates, times, level, minBoot) {
      return scope((alloc) => {
        const c = doubles(alloc, curves);
        const out = [0, 1, 2, 3].map(() => alloc(times * 8));
        checked(alloc, (problem) => M._tavisk_bootstrap_summary(c, BigInt(replicates),
          BigInt(times), level, minBoot, 1, ...out, problem));
        const [stdErr, lower, upper, nBoot] = out.map((p) => readDoubles(p, times));
        return { stdErr, lower, upper, nBoot };
      });
    }

    // A CSV reader: feed it bytes (Uint8Array) in chunks, then finish.
    class CsvReader {
      constructor(timeColumn, eventColumn, groupColumn, source) {
        this.chunk = 0;
        this.chunkBytes = 0;
        this.handle = scope((alloc) => {
          const out = handleOut(alloc);
          checked(alloc, (problem) => M._tavisk_csv_new(string(alloc, timeColumn),
            string(alloc, eventColumn), string(alloc, groupColumn), string(alloc, source), out,
            problem));
          return M.HEAPU32[out >> 2];
        });
      }
      feed(bytes) {
        if (bytes.length > this.chunkBytes) {
          if (this.chunk) M._free(this.chunk);
          this.chunk = M._malloc(bytes.length);
          this.chunkBytes = this.chunk ? bytes.length : 0;
          if (!this.chunk) throw new CoreError(constants.PROBLEM_NO_MEMORY, 0, -1, 'out of memory');
        }
        u8().set(bytes, this.chunk);
        scope((alloc) => checked(alloc, (problem) =>
          M._tavisk_csv_feed(this.handle, this.chunk, bytes.length, problem)));
      }
      finish() {
        this.releaseChunk();
        scope((alloc) => checked(alloc, (problem) => M._tavisk_csv_finish(this.handle, problem)));
      }
      releaseChunk() {
        if (this.chunk) M._free(this.chunk);
        this.chunk = 0;
        this.chunkBytes = 0;
      }
      records() { return Number(M._tavisk_csv_records(this.handle)); }
      bytesRead() { return M._tavisk_csv_bytes_read(this.handle); }
      eventCoding() { return M._tavisk_csv_event_coding(this.handle); }
      // The coding that samples() reads the events with: STATUS_ZERO_ONE,
      // STATUS_ONE_TWO, or -1 for the one the values say.
      setEventCoding(coding) {
        if (M._tavisk_csv_set_event_coding(this.handle, coding) !== 0) {
          throw new Error(`tavisk: no such event coding ${coding}`);
        }
      }
      labels() {
        const n = Number(M._tavisk_csv_labels(this.handle));
        const labels = [];
        for (let i = 0; i < n; i++) {
          labels.push(M.UTF8ToString(M._tavisk_csv_label(this.handle, BigInt(i))));
        }
        return labels;
      }
      lineOf(record) { return Number(M._tavisk_csv_line_of(this.handle, BigInt(record))); }
      // {samples, labels: [label of sample 1, label of sample 2], dropped}.
      samples(source, names, reference, dropMissing, dropHint) {
        return scope((alloc) => {
          const out = handleOut(alloc);
          const namesArray = alloc(12);
          names.forEach((name, k) => { M.HEAPU32[(namesArray >> 2) + k] = string(alloc, name); });
          const dropped = alloc(8), labels = alloc(16);
          u8().fill(0, dropped, dropped + 8);
          checked(alloc, (problem) => M._tavisk_csv_samples(this.handle, string(alloc, source),
            namesArray, string(alloc, reference), dropMissing ? 1 : 0, string(alloc, dropHint),
            out, dropped, labels, problem));
          const view = new DataView(u8().buffer);
          const label = (k) => M.UTF8ToString(M._tavisk_csv_label(this.handle,
            view.getBigInt64(labels + 8 * k, true)));
          return { samples: new Samples(M.HEAPU32[out >> 2]), labels: [label(0), label(1)],
            dropped: Number(view.getBigInt64(dropped, true)) };
        });
      }
      free() {
        this.releaseChunk();
        if (this.handle) M._tavisk_csv_free(this.handle);
        this.handle = 0;
      }
    }

    return { Samples, Fit, CsvReader, bootstrapSummary, checkSettings,
      version: () => M.UTF8ToString(M._tavisk_analysis_version()) };
  }

  const api = { bind, constants, CoreError, COLUMN_NAMES, COUNT_NAMES, VALUE_NAMES, NOTE_NAMES,
    METHODS, ROWS, CONF_TYPES };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TaviskCoreApi = api;
})(typeof self !== 'undefined' ? self : globalThis);
