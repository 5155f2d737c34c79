// SPDX-License-Identifier: MIT
// core-api.js -- the analysis core's C interface (analysis/tavisk_analysis.h)
// for JavaScript, on the core compiled to WebAssembly (web/build.sh).
//
// The page's worker and the conformance runner (tests/browser/conformance.js)
// both call the core through this file and nothing else, so the runner
// checks the calls that the page makes.  It holds no rule of an analysis,
// and no name or default of one: it moves arrays and strings in and out of
// the module's memory, reads every name from the core (names()), turns a
// tavisk_problem into a CoreError, and frees what it allocated.  What it
// keeps of the header is the interface itself: the numbers of the
// enumerations and the layout of the structs.
//
// int64_t arguments and results are BigInt (the module is built with
// WASM_BIGINT); pointers and size_t are 32-bit numbers.

(function (root) {
  'use strict';

  // struct tavisk_problem: int32 code, int32 argument, int64 record, int32
  // hint, int32 reserved, char message[400].
  const PROBLEM_BYTES = 424;
  // struct tavisk_bytes: a pointer and a size_t.
  const BYTES_BYTES = 8;
  // struct tavisk_setting: double default, lowest, highest; int32 flags,
  // enumeration.
  const SETTING_BYTES = 32;

  // The enumerations of the header (TAVISK_ENUM_*), whose names the core
  // gives.
  const ENUM = {
    PROBLEM: 0, ARGUMENT: 1, HINT: 2, STATUS: 3, METHOD: 4, ROWS: 5, CONF_TYPE: 6, COLUMN: 7,
    COUNT_COLUMN: 8, VALUE: 9, NOTE: 10, CSV_COLUMN: 11, BOOT_COLUMN: 12, RMEAN_COLUMN: 13,
    CONTRAST_COLUMN: 14, ENVELOPE_COLUMN: 15, TOTAL: 16, BAND: 17, GROUP_COLUMN: 18,
    GROUP_VALUE: 19,
  };
  const SETTING_CHOICE = 32;

  class CoreError extends Error {
    // code, argument and hint by the core's names; record the record at
    // fault or -1.
    constructor(code, argument, record, hint, message) {
      super(message);
      this.name = 'CoreError';
      this.code = code;
      this.argument = argument;
      this.record = record;
      this.hint = hint;
    }
  }

  function bind(M) {
    const f64 = () => M.HEAPF64;
    const u8 = () => M.HEAPU8;

    // Memory of the module that is freed in one go, however the call ends.
    function scope(body) {
      const taken = [];
      const alloc = (bytes) => {
        const p = M._malloc(Math.max(bytes, 8));
        if (!p) throw new CoreError('no memory', 'none', -1, 'none', 'out of memory');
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
    // tavisk_bytes[] of names: the group's and the two labels, or the time's
    // and the event's columns.
    function namesOf(alloc, ...texts) {
      const p = alloc(texts.length * BYTES_BYTES);
      texts.forEach((text, k) => {
        const data = new TextEncoder().encode(String(text));
        const q = alloc(data.length);
        u8().set(data, q);
        M.HEAPU32[(p >> 2) + 2 * k] = q;
        M.HEAPU32[(p >> 2) + 2 * k + 1] = data.length;
      });
      return p;
    }

    // The names of an enumeration, from the core, read once.
    const cache = new Map();
    function names(enumeration) {
      if (cache.has(enumeration)) return cache.get(enumeration);
      const out = scope((alloc) => {
        const count = alloc(4), name = alloc(4);
        if (M._tavisk_enum_name(enumeration, 0, 0, count, 0) !== 0) {
          throw new Error(`tavisk: the core has no enumeration ${enumeration}`);
        }
        const list = [];
        for (let k = 0; k < M.HEAP32[count >> 2]; k++) {
          M._tavisk_enum_name(enumeration, k, name, 0, 0);
          list.push(M.UTF8ToString(M.HEAPU32[name >> 2]));
        }
        return list;
      });
      cache.set(enumeration, out);
      return out;
    }
    const code = (enumeration, name) => {
      const k = names(enumeration).indexOf(name);
      if (k < 0) throw new Error(`tavisk: the core has no name '${name}' in enumeration ${enumeration}`);
      return k;
    };

    function problemAt(p, code) {
      const view = new DataView(u8().buffer, p, PROBLEM_BYTES);
      return new CoreError(M.UTF8ToString(M._tavisk_problem_name(code)),
        names(ENUM.ARGUMENT)[view.getInt32(4, true)], Number(view.getBigInt64(8, true)),
        names(ENUM.HINT)[view.getInt32(16, true)], M.UTF8ToString(p + 24, 400));
    }
    // Runs a call that takes a problem as its last argument; throws its problem.
    function checked(alloc, call) {
      const problem = alloc(PROBLEM_BYTES);
      u8().fill(0, problem, problem + PROBLEM_BYTES);
      const result = call(problem);
      if (result !== 0) throw problemAt(problem, result);
      return result;
    }
    function handleOut(alloc) {
      const p = alloc(4);
      M.HEAPU32[p >> 2] = 0;
      return p;
    }
    const int64At = (p) => Number(new DataView(u8().buffer).getBigInt64(p, true));
    // An array whose length the core decides: asked for, then filled; width
    // columns of that length for the calls that write several.  With room,
    // first called with that many rows, for a call whose work is long (a
    // range's fits), which a count would do twice.
    function array(call, width, room) {
      return scope((alloc) => {
        const length = alloc(8);
        let n = room;
        if (room === undefined) {
          checked(alloc, (problem) => call(0, 0n, length, problem));
          n = int64At(length);
        }
        const out = alloc((width || 1) * n * 8);
        checked(alloc, (problem) => call(out, BigInt(n), length, problem));
        return readDoubles(out, (width || 1) * int64At(length));
      });
    }
    // A text of the core: its length asked for, then written.
    function text(call) {
      return scope((alloc) => {
        const length = alloc(4);
        checked(alloc, (problem) => call(0, 0, length, problem));
        const size = M.HEAPU32[length >> 2] + 1;
        const buffer = alloc(size);
        checked(alloc, (problem) => call(buffer, size, length, problem));
        return M.UTF8ToString(buffer, size);
      });
    }
    // The lines of one of the core's CSV writers ("CSV files" in the
    // header), as the Uint8Array pieces that a Blob takes: written through a
    // buffer of a MiB, a longer one where a line needs it.
    const CSV_BUFFER_BYTES = 1 << 20;
    function csvPieces(call) {
      return scope((alloc) => {
        const row = alloc(8), length = alloc(4);
        new DataView(u8().buffer).setBigInt64(row, 0n, true);
        let size = CSV_BUFFER_BYTES, buffer = alloc(size);
        const pieces = [];
        for (;;) {
          const problem = alloc(PROBLEM_BYTES);
          u8().fill(0, problem, problem + PROBLEM_BYTES);
          const result = call(row, buffer, size, length, problem);
          if (result === code(ENUM.PROBLEM, 'too small')) {
            size = 2 * M.HEAPU32[length >> 2];
            buffer = alloc(size);
            continue;
          }
          if (result !== 0) throw problemAt(problem, result);
          const n = M.HEAPU32[length >> 2];
          if (n === 0) return pieces;
          pieces.push(u8().slice(buffer, buffer + n));
        }
      });
    }
    // Columns of a flat array under the names of an enumeration.
    function columnsOf(flat, enumeration, rows, stride) {
      const out = {};
      names(enumeration).forEach((name, c) => {
        out[name] = flat.slice(c * stride, c * stride + rows);
      });
      return out;
    }

    // ------------------------------------------------------------ settings

    // A setting's entry: {default, lowest, highest, flags, choices}.
    function setting(name) {
      return scope((alloc) => {
        const info = alloc(SETTING_BYTES);
        checked(alloc, (problem) => M._tavisk_setting_info(code(ENUM.ARGUMENT, name), info, problem));
        const view = new DataView(u8().buffer, info, SETTING_BYTES);
        const entry = { default: view.getFloat64(0, true), lowest: view.getFloat64(8, true),
          highest: view.getFloat64(16, true), flags: view.getInt32(24, true), choices: null };
        if (entry.flags & SETTING_CHOICE) {
          entry.choices = names(view.getInt32(28, true));
          entry.default = entry.choices[entry.default];
        }
        return entry;
      });
    }

    // A setting's value as the core takes it: a number checked, or a
    // choice's code by its name.
    function settingValue(alloc, name, value) {
      const argument = code(ENUM.ARGUMENT, name);
      if (setting(name).choices) {
        const out = alloc(4);
        const data = new TextEncoder().encode(String(value));
        const p = alloc(data.length);
        u8().set(data, p);
        checked(alloc, (problem) => M._tavisk_setting_code(argument, p, data.length, out, problem));
        return M.HEAP32[out >> 2];
      }
      checked(alloc, (problem) => M._tavisk_setting_check(argument, value, problem));
      return value;
    }

    // Options of the given settings ({pmix, nmix, method, ...} by the core's
    // names; undefined and null ones left at the core's defaults).
    function withOptions(settings, body) {
      return scope((alloc) => {
        const out = handleOut(alloc);
        checked(alloc, (problem) => M._tavisk_options_new(out, problem));
        const options = M.HEAPU32[out >> 2];
        try {
          for (const [name, value] of Object.entries(settings)) {
            if (value === undefined || value === null) continue;
            if (name === 'seed') {
              // Any 64-bit seed, which a double cannot hold: as its digits, read by the core.
              const digits = new TextEncoder().encode(String(value));
              const p = alloc(digits.length), seed = alloc(8);
              u8().set(digits, p);
              checked(alloc, (problem) => M._tavisk_seed_from_text(p, digits.length, seed,
                problem));
              checked(alloc, (problem) => M._tavisk_options_set_seed(options,
                new DataView(u8().buffer).getBigUint64(seed, true), problem));
              continue;
            }
            const v = settingValue(alloc, name, value);
            checked(alloc, (problem) => M._tavisk_options_set(options, code(ENUM.ARGUMENT, name),
              v, problem));
          }
          return body(options);
        } finally {
          M._tavisk_options_free(options);
        }
      });
    }

    function checkSettings(settings) {
      withOptions(settings, () => null);
    }

    // The library's own band: {z, level}.
    function libraryBand() {
      return scope((alloc) => {
        const z = alloc(8), level = alloc(8);
        checked(alloc, (problem) => M._tavisk_library_band(z, level, problem));
        return { z: f64()[z / 8], level: f64()[level / 8] };
      });
    }

    function pmixRange(from, to, step) {
      return array((out, capacity, length, problem) => M._tavisk_pmix_range(from, to, step, out,
        capacity, length, problem));
    }

    function estimateText(surv, lower, upper, decimals) {
      return text((buffer, size, length, problem) => M._tavisk_estimate_text(surv, lower, upper,
        decimals, buffer, size, length, problem));
    }

    // ------------------------------------------------------------ samples and fits

    class Samples {
      constructor(handle) { this.handle = handle; }
      static fromRecords(time, status, sample2, coding) {
        const n = time.length;
        return scope((alloc) => {
          const out = handleOut(alloc);
          const t = doubles(alloc, time), s = doubles(alloc, status);
          const g = alloc(n);
          u8().set(sample2, g);
          checked(alloc, (problem) => M._tavisk_samples_from_records(t, s, g, 0, BigInt(n),
            code(ENUM.STATUS, coding), 1, out, problem));
          return new Samples(M.HEAPU32[out >> 2]);
        });
      }
      times() {
        return scope((alloc) => {
          const out = alloc(8);
          checked(alloc, (problem) => M._tavisk_samples_times(this.handle, out, problem));
          return int64At(out);
        });
      }
      column(name) {
        const c = code(ENUM.COUNT_COLUMN, name);
        return array((out, capacity, length, problem) => M._tavisk_samples_column(this.handle, c,
          out, capacity, length, problem));
      }
      total(sample, what) {
        return scope((alloc) => {
          const out = alloc(8);
          checked(alloc, (problem) => M._tavisk_samples_total(this.handle, sample,
            code(ENUM.TOTAL, what), out, problem));
          return f64()[out / 8];
        });
      }
      free() {
        if (this.handle) M._tavisk_samples_free(this.handle);
        this.handle = 0;
      }
    }

    class Fit {
      // settings: {pmix, nmix, method, stype, rows, conf_type, conf_int,
      // band, band_from, band_to, band_draws, seed} by the core's names,
      // choices by name, the seed as a number or its digits; those not
      // given take the core's defaults (conf_int NaN: the library's band).
      constructor(samples, settings) {
        this.handle = withOptions(settings, (options) => scope((alloc) => {
          const out = handleOut(alloc);
          checked(alloc, (problem) => M._tavisk_fit_new(samples.handle, options, out, problem));
          return M.HEAPU32[out >> 2];
        }));
      }
      rows() {
        return scope((alloc) => {
          const out = alloc(8);
          checked(alloc, (problem) => M._tavisk_fit_rows(this.handle, out, problem));
          return int64At(out);
        });
      }
      column(name) {
        const c = code(ENUM.COLUMN, name);
        return array((out, capacity, length, problem) => M._tavisk_fit_column(this.handle, c, out,
          capacity, length, problem));
      }
      value(name) {
        return scope((alloc) => {
          const out = alloc(8);
          checked(alloc, (problem) => M._tavisk_fit_value(this.handle, code(ENUM.VALUE, name), out,
            problem));
          return f64()[out / 8];
        });
      }
      values() {
        const out = {};
        for (const name of names(ENUM.VALUE)) out[name] = this.value(name);
        return out;
      }
      // [{kind (the core's name), text}] in the order to print them.
      notes() {
        return scope((alloc) => {
          const count = alloc(4), kind = alloc(4), textP = alloc(4);
          checked(alloc, (problem) => M._tavisk_fit_notes(this.handle, count, problem));
          const notes = [];
          for (let i = 0; i < M.HEAP32[count >> 2]; i++) {
            checked(alloc, (problem) => M._tavisk_fit_note(this.handle, i, kind, textP, problem));
            notes.push({ kind: names(ENUM.NOTE)[M.HEAP32[kind >> 2]],
              text: M.UTF8ToString(M.HEAPU32[textP >> 2]) });
          }
          return notes;
        });
      }
      // The curve at the times: the core's columns of the distinct times in
      // ascending order, as Float64Arrays.
      at(times) {
        const n = times.length;
        const width = names(ENUM.COLUMN).length;
        return scope((alloc) => {
          const t = doubles(alloc, times);
          const out = alloc(width * n * 8);
          const count = alloc(8);
          checked(alloc, (problem) => M._tavisk_fit_at(this.handle, t, BigInt(n), out, count,
            problem));
          return columnsOf(readDoubles(out, width * n), ENUM.COLUMN, int64At(count), n);
        });
      }
      // Where a figure marks the censorings in [from, to], thinned to one per
      // bin (tavisk_fit_censor_marks): {time, surv} as Float64Arrays, and all,
      // the marks before thinning.
      censorMarks(from, to, bins) {
        return scope((alloc) => {
          const all = alloc(8);
          const flat = array((out, capacity, length, problem) => M._tavisk_fit_censor_marks(
            this.handle, from, to, bins, out, capacity, length, all, problem), 2);
          const n = flat.length / 2;
          return { time: flat.slice(0, n), surv: flat.slice(n), all: int64At(all) };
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
        return array((out, capacity, length, problem) => M._tavisk_fit_default_times(this.handle,
          out, capacity, length, problem));
      }
      // The restricted means up to taus, under the core's names.
      rmean(taus) {
        const n = taus.length;
        return scope((alloc) => {
          const t = doubles(alloc, taus);
          const out = alloc(4 * n * 8);
          checked(alloc, (problem) => M._tavisk_fit_rmean(this.handle, t, BigInt(n), out,
            out + n * 8, out + 2 * n * 8, out + 3 * n * 8, problem));
          return columnsOf(readDoubles(out, 4 * n), ENUM.RMEAN_COLUMN, n, n);
        });
      }
      // The summary; columns the time's and the event's names, or null.
      summary(group, label1, label2, source, dropped, columns) {
        return scope((alloc) => {
          const shown = namesOf(alloc, group, label1, label2), src = string(alloc, source);
          const read = columns ? namesOf(alloc, columns[0], columns[1]) : 0;
          return text((buffer, size, length, problem) => M._tavisk_fit_summary(this.handle, shown,
            read, src, BigInt(dropped || 0), buffer, size, length, problem));
        });
      }
      // The table as the command line's --out writes it, Uint8Array pieces
      // (tavisk_fit_csv).
      tableCsv() {
        return csvPieces((row, buffer, size, length, problem) => M._tavisk_fit_csv(this.handle,
          0, 0, 0, 0, row, buffer, size, length, problem));
      }
      // The paper table at the times as --times with --out writes it
      // (tavisk_paper_csv), with the decimals.
      paperCsv(group, label1, label2, times, decimals) {
        return scope((alloc) => {
          const shown = namesOf(alloc, group, label1, label2), t = doubles(alloc, times);
          return csvPieces((row, buffer, size, length, problem) => M._tavisk_paper_csv(
            this.handle, 0, 0n, shown, t, BigInt(times.length), decimals, 0, row, buffer, size,
            length, problem));
        });
      }
      // The counts table of the fit's samples as --counts-out writes it
      // (tavisk_counts_csv), label1 and label2 those of samples 1 and 2.
      countsCsv(label1, label2) {
        return scope((alloc) => {
          const shown = namesOf(alloc, '', label1, label2);
          const samples = handleOut(alloc);
          checked(alloc, (problem) => M._tavisk_fit_samples(this.handle, samples, problem));
          return csvPieces((row, buffer, size, length, problem) => M._tavisk_counts_csv(
            M.HEAPU32[samples >> 2], shown + BYTES_BYTES, row, buffer, size, length, problem));
        });
      }
      // The headings of the paper table, a list.
      paperHeadings(group, label1, label2, atPmix) {
        return scope((alloc) => {
          const shown = namesOf(alloc, group, label1, label2);
          return text((buffer, size, length, problem) => M._tavisk_paper_headings(this.handle,
            shown, atPmix ? 1 : 0, buffer, size, length, problem)).split('\n');
        });
      }
      // The envelope of the curves of this fit's samples at each pmix, under
      // the core's names.
      rangeEnvelope(pmix) {
        return scope((alloc) => {
          const p = doubles(alloc, pmix);
          // The header's bound on the rows: the fits are made once.
          const room = this.samplesTimes() + pmix.length + 1;
          const flat = array((out, capacity, length, problem) => M._tavisk_range_envelope(
            this.handle, p, BigInt(pmix.length), out, capacity, length, problem), 3, room);
          const rows = flat.length / 3;
          return columnsOf(flat, ENUM.ENVELOPE_COLUMN, rows, rows);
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
      // The distinct times of the fit's samples.
      samplesTimes() {
        return scope((alloc) => {
          const samples = alloc(4), times = alloc(8);
          checked(alloc, (problem) => M._tavisk_fit_samples(this.handle, samples, problem));
          checked(alloc, (problem) => M._tavisk_samples_times(M.HEAPU32[samples >> 2], times,
            problem));
          return int64At(times);
        });
      }
      free() {
        if (this.handle) M._tavisk_fit_free(this.handle);
        this.handle = 0;
      }
    }

    // The statistics of the replicates' curves, under the core's names.
    function bootstrapSummary(curves, replicates, times, level, minBoot) {
      return scope((alloc) => {
        const c = doubles(alloc, curves);
        const out = alloc(4 * times * 8);
        checked(alloc, (problem) => M._tavisk_bootstrap_summary(c, BigInt(replicates),
          BigInt(times), level, minBoot, 1, out, out + times * 8, out + 2 * times * 8,
          out + 3 * times * 8, problem));
        return columnsOf(readDoubles(out, 4 * times), ENUM.BOOT_COLUMN, times, times);
      });
    }

    // ------------------------------------------------------------ the CSV reader

    // A CSV reader: feed it bytes (Uint8Array) in chunks, then finish; a
    // weights column (or null) reads the records' frequency weights.
    class CsvReader {
      constructor(timeColumn, eventColumn, groupColumn, source, weightsColumn) {
        this.chunk = 0;
        this.chunkBytes = 0;
        this.handle = scope((alloc) => {
          const out = handleOut(alloc);
          checked(alloc, (problem) => M._tavisk_csv_new(string(alloc, timeColumn),
            string(alloc, eventColumn), string(alloc, groupColumn), string(alloc, source), out,
            problem));
          return M.HEAPU32[out >> 2];
        });
        if (weightsColumn) {
          scope((alloc) => checked(alloc, (problem) => M._tavisk_csv_set_weights(this.handle,
            string(alloc, weightsColumn), problem)));
        }
      }
      feed(bytes) {
        if (bytes.length > this.chunkBytes) {
          if (this.chunk) M._free(this.chunk);
          this.chunk = M._malloc(bytes.length);
          this.chunkBytes = this.chunk ? bytes.length : 0;
          if (!this.chunk) throw new CoreError('no memory', 'none', -1, 'none', 'out of memory');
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
      get(call, kind) {
        return scope((alloc) => {
          const out = alloc(8);
          checked(alloc, (problem) => call(this.handle, out, problem));
          return kind === 'int64' ? int64At(out) : kind === 'double' ? f64()[out / 8]
            : M.HEAP32[out >> 2];
        });
      }
      records() { return this.get(M._tavisk_csv_records, 'int64'); }
      bytesRead() { return this.get(M._tavisk_csv_bytes_read, 'double'); }
      // The coding the events are read in, by the core's name.
      eventCoding() { return names(ENUM.STATUS)[this.get(M._tavisk_csv_event_coding, 'int32')]; }
      // The coding that samples() reads the events with, by the core's name
      // ('01', '12'), or null for the one the values say.
      setEventCoding(coding) {
        const value = coding === null || coding === undefined || coding === '' ? -1
          : code(ENUM.STATUS, coding);
        scope((alloc) => checked(alloc, (problem) =>
          M._tavisk_csv_set_event_coding(this.handle, value, problem)));
      }
      labels() {
        const n = this.get(M._tavisk_csv_labels, 'int64');
        return scope((alloc) => {
          const textP = alloc(4), length = alloc(4);
          const labels = [];
          for (let i = 0; i < n; i++) {
            checked(alloc, (problem) => M._tavisk_csv_label(this.handle, BigInt(i), textP, length,
              problem));
            labels.push(M.UTF8ToString(M.HEAPU32[textP >> 2], M.HEAPU32[length >> 2]));
          }
          return labels;
        });
      }
      // {samples, labels: [label of sample 1, label of sample 2], dropped}.
      samples(source, columnNames, reference, weighted, dropMissing) {
        const all = this.labels();
        return scope((alloc) => {
          const out = handleOut(alloc);
          const namesArray = alloc(12);
          columnNames.forEach((name, k) => {
            M.HEAPU32[(namesArray >> 2) + k] = string(alloc, name);
          });
          const dropped = alloc(8), labels = alloc(16);
          u8().fill(0, dropped, dropped + 8);
          checked(alloc, (problem) => M._tavisk_csv_samples(this.handle, string(alloc, source),
            namesArray, string(alloc, reference), string(alloc, weighted), dropMissing ? 1 : 0, 1,
            out, dropped, labels, problem));
          return { samples: new Samples(M.HEAPU32[out >> 2]),
            labels: [all[int64At(labels)], all[int64At(labels + 8)]], dropped: int64At(dropped) };
        });
      }
      free() {
        this.releaseChunk();
        if (this.handle) M._tavisk_csv_free(this.handle);
        this.handle = 0;
      }
    }

    // The rows of numbers at risk under a figure of fits (tavisk_risk_rows):
    // [{name, counts}], names a [group, label1, label2] per fit, fitLabels a
    // label per fit or null, counts a Float64Array, one count per time.
    function riskRows(fits, fitNames, fitLabels, times) {
      const n = times.length;
      return scope((alloc) => {
        const handles = alloc(4 * fits.length);
        fits.forEach((fit, k) => { M.HEAPU32[(handles >> 2) + k] = fit.handle; });
        const shown = alloc(3 * BYTES_BYTES * fits.length);
        fitNames.forEach((three, k) => {
          const one = namesOf(alloc, ...three);
          u8().copyWithin(shown + 3 * BYTES_BYTES * k, one, one + 3 * BYTES_BYTES);
        });
        let labels = 0;
        if (fitLabels) {
          labels = alloc(BYTES_BYTES * fits.length);
          fitLabels.forEach((label, k) => {
            const data = label === null ? null : new TextEncoder().encode(String(label));
            const q = data ? alloc(data.length) : 0;
            if (data) u8().set(data, q);
            M.HEAPU32[(labels >> 2) + 2 * k] = q;
            M.HEAPU32[(labels >> 2) + 2 * k + 1] = data ? data.length : 0;
          });
        }
        const t = doubles(alloc, times), rows = alloc(8), length = alloc(4);
        const call = (counts, capacity, buffer, size, problem) => M._tavisk_risk_rows(handles,
          BigInt(fits.length), shown, labels, t, BigInt(n), counts, BigInt(capacity), rows, buffer,
          size, length, problem);
        checked(alloc, (problem) => call(0, 0, 0, 0, problem));
        const count = int64At(rows), size = M.HEAPU32[length >> 2] + 1;
        const counts = alloc(count * n * 8), buffer = alloc(size);
        checked(alloc, (problem) => call(counts, count, buffer, size, problem));
        const lines = count ? M.UTF8ToString(buffer, size).split('\n') : [];
        return lines.map((name, r) => ({ name, counts: readDoubles(counts + r * n * 8, n) }));
      });
    }

    return { Samples, Fit, CsvReader, bootstrapSummary, checkSettings, setting, pmixRange,
      estimateText, riskRows, libraryBand, names, ENUM,
      version: () => M.UTF8ToString(M._tavisk_analysis_version()),
      versionNumber: () => M._tavisk_analysis_version_number(),
      // The bytes of the module's memory, which grows and never shrinks: the
      // most the core has held.
      memoryBytes: () => M.HEAPU8.length };
  }

  const api = { bind, ENUM, CoreError };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TaviskCoreApi = api;
})(typeof self !== 'undefined' ? self : globalThis);
