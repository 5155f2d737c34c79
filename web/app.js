// SPDX-License-Identifier: MIT
// app.js -- the page's script: the controls, the address's settings, the
// figure and the tables.  Every number comes from the analysis core in the
// worker (web/worker.js); this script states no rule of an analysis.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;
  const SVG = 'http://www.w3.org/2000/svg';

  // Names guessed for the columns, in order of preference (compared in
  // lower case); the user can change them.
  const GUESSES = {
    time: ['time', 'futime', 'survtime', 'os_time', 'time_days', 'days', 'duration', 'followup',
      'follow_up', 'stop', 't'],
    event: ['status', 'event', 'death', 'dead', 'died', 'fustat', 'os_status', 'delta', 'cens',
      'censor', 'd', 'e'],
    group: ['group', 'sex', 'arm', 'treatment', 'trt', 'rx', 'sample', 'cohort', 'grp', 'gender'],
  };
  // How the core read the events (its names of the codings), for the coding
  // control's first choice (1/2 where the largest status is 2, as R's Surv
  // reads them).
  const CODINGS = { numbers: '0/1 or 1/2', logical: 'booleans' };
  // The page's names of the core's arguments (by the core's names), for its
  // messages: the controls as the page labels them.
  const ARGUMENTS = { pmix: 'pmix', nmix: 'nmix', method: 'method', stype: 'curves of each sample',
    conf_type: 'band type', conf_int: 'band level', times: 'times', pmix_range: 'the pmix range',
    band_from: 'the band\'s range', band_to: 'the band\'s range' };
  // The page's words for some of the core's choices, shown beside them.
  const WORDS = { method: { hazard: "hazard (the library's, exp(-H))",
    curves: 'curves ((1 - pmix) S1 + pmix S2)',
    grouped: 'grouped (life tables, for times in whole units)' },
  stype: { 1: 'Kaplan-Meier', 2: 'exp(-Nelson-Aalen)' },
  conf_type: { log: "log (the library's)" },
  band: { pointwise: 'pointwise (at each time)', simultaneous: 'simultaneous (over a range)' } };

  const worker = new Worker(URL.createObjectURL(new Blob([$('worker-source').textContent],
    { type: 'text/javascript' })));
  let nextId = 1;
  const waiting = new Map();

  const state = {
    file: null, header: [], readFor: null, labels: [], fit: null, fits: 0,
    pendingFit: false, fitting: false,
  };

  function setBusy(busy) { root.dataset.busy = busy ? '1' : '0'; }
  setBusy(true);
  root.dataset.fits = '0';

  function ask(message, onProgress) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject, onProgress });
      worker.postMessage({ ...message, id });
    });
  }

  let ready;
  const workerReady = new Promise((resolve) => { ready = resolve; });
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'ready') {
      $('version').textContent = m.version;
      controlsFromCore(m.settings, m.libraryLevel);
      ready();
      return;
    }
    const entry = waiting.get(m.id);
    if (m.type === 'error' && m.stage === 'load') {
      $('file-status').textContent = `the analysis core could not start: ${m.message}`;
      return;
    }
    if (!entry) return;
    if (m.type === 'progress') {
      if (entry.onProgress) entry.onProgress(m);
      return;
    }
    waiting.delete(m.id);
    if (m.type === 'error') entry.reject(m);
    else entry.resolve(m);
  };

  // ---------------------------------------------------------------- settings

  // What the address leaves out.  The choices' defaults are the core's, set
  // when the worker is ready (controlsFromCore); pmix starts at 0.5 and
  // known (nmix = inf), the page's own first values, which have no default
  // in the core, so that a file is fitted as soon as it is read.
  const DEFAULTS = { time: '', event: '', group: '', weights: '', coding: '', reference: '', drop: '0',
    pmix: '0.5',
    nmix: 'inf', method: '', stype: '', conftype: '', confint: '', band: '', bandtimes: '', times: '',
    range: '', view: 'curves' };

  // The choices of the method, the curves and the band type, and their
  // defaults, are the core's.
  function controlsFromCore(settings, libraryLevel) {
    const fill = (id, values, words) => {
      const select = $(id);
      select.textContent = '';
      for (const value of values) {
        const option = document.createElement('option');
        option.value = String(value);
        option.textContent = (words && words[value]) || String(value);
        select.appendChild(option);
      }
    };
    fill('method', settings.method.choices, WORDS.method);
    fill('conftype', settings.conf_type.choices, WORDS.conf_type);
    fill('band', settings.band.choices, WORDS.band);
    DEFAULTS.band = settings.band.default;
    const stypes = [];
    for (let k = settings.stype.lowest; k <= settings.stype.highest; k++) stypes.push(k);
    fill('stype', stypes, WORDS.stype);
    DEFAULTS.method = settings.method.default;
    DEFAULTS.conftype = settings.conf_type.default;
    DEFAULTS.stype = String(settings.stype.default);
    $('confint-label').textContent =
      `band level (empty: the library's, ${Number(libraryLevel.toPrecision(6))})`;
  }

  function settingsFromControls() {
    const s = {
      time: $('time').value, event: $('event').value, group: $('group').value,
      weights: $('weights').value, coding: $('coding').value, reference: $('reference').value,
      drop: $('drop').checked ? '1' : '0',
      pmix: $('pmix').value.trim(), nmix: $('known').checked ? 'inf' : $('nmix').value.trim(),
      method: $('method').value, stype: $('stype').value, conftype: $('conftype').value,
      confint: $('confint').value.trim(), band: $('band').value,
      bandtimes: $('band').value === 'simultaneous' ?
        [$('band-from').value.trim(), $('band-to').value.trim()].join(',') : '',
      times: $('times').value.replace(/\s+/g, ''),
      range: $('range-on').checked ?
        [$('range-from').value, $('range-to').value, $('range-step').value].join(',') : '',
      view: $('range-view').value,
    };
    return s;
  }

  function hashOf(s) {
    const parts = [];
    for (const key of Object.keys(DEFAULTS)) {
      if (s[key] === undefined || s[key] === '' || (s[key] === DEFAULTS[key] &&
          !['time', 'event', 'group', 'pmix', 'nmix'].includes(key))) continue;
      parts.push(`${key}=${encodeURIComponent(s[key])}`);
    }
    return parts.join('&');
  }

  function settingsFromHash() {
    const s = {};
    const text = location.hash.replace(/^#/, '');
    for (const part of text.split('&')) {
      if (!part) continue;
      const eq = part.indexOf('=');
      const key = eq < 0 ? part : part.slice(0, eq);
      let value = eq < 0 ? '' : part.slice(eq + 1);
      try { value = decodeURIComponent(value.replace(/\+/g, ' ')); } catch (e) { /* as typed */ }
      if (key in DEFAULTS) s[key] = value;
    }
    return s;
  }

  function selectValue(select, value) {
    if ([...select.options].some((o) => o.value === value)) select.value = value;
  }

  // Puts settings into the controls; columns and the reference only where
  // the file has them.
  function applySettings(s) {
    // A column that the address names and the file lacks is not replaced by
    // the one chosen before: the control asks for a choice instead.
    // A link without weights means none: its other columns left out stay.
    if (s.weights === '' && [...$('weights').options].some((o) => o.value === '')) {
      $('weights').value = '';
    }
    for (const key of ['time', 'event', 'group', 'weights']) {
      if (!s[key]) continue;
      if ([...$(key).options].some((o) => o.value === s[key])) $(key).value = s[key];
      else if (state.header.length) $(key).value = '';
    }
    if (s.coding !== undefined) selectValue($('coding'), s.coding);
    if (s.reference !== undefined) selectValue($('reference'), s.reference);
    if (s.drop !== undefined) $('drop').checked = s.drop === '1' || s.drop === 'true';
    if (s.pmix !== undefined) { $('pmix').value = s.pmix; syncSlider(); }
    if (s.nmix !== undefined) {
      const known = /^[+]?inf(inity)?$/i.test(s.nmix);
      $('known').checked = known;
      $('nmix').value = known ? '' : s.nmix;
      $('nmix').disabled = known;
    }
    if (s.method) selectValue($('method'), s.method);
    if (s.stype) selectValue($('stype'), s.stype);
    if (s.conftype) selectValue($('conftype'), s.conftype);
    if (s.confint !== undefined) $('confint').value = s.confint;
    if (s.band) selectValue($('band'), s.band);
    if (s.bandtimes !== undefined) {
      const [from, to] = s.bandtimes.split(',');
      $('band-from').value = from === undefined ? '' : from;
      $('band-to').value = to === undefined ? '' : to;
    }
    if (s.times !== undefined) $('times').value = s.times.split(',').join(', ');
    if (s.range !== undefined) {
      const [from, to, step] = s.range.split(',');
      $('range-on').checked = s.range !== '';
      if (from !== undefined && from !== '') $('range-from').value = from;
      if (to !== undefined && to !== '') $('range-to').value = to;
      if (step !== undefined && step !== '') $('range-step').value = step;
    }
    if (s.view) selectValue($('range-view'), s.view);
    syncDisabled();
  }

  // The controls that a choice makes idle.
  function syncDisabled() {
    $('stype').disabled = $('method').value !== 'curves';
    const simultaneous = $('band').value !== 'simultaneous';
    $('band-from').disabled = simultaneous;
    $('band-to').disabled = simultaneous;
  }

  let writtenHash = null;
  function writeHash() {
    const hash = hashOf(settingsFromControls());
    if (hash === location.hash.replace(/^#/, '')) return;
    writtenHash = hash;
    try {
      history.replaceState(null, '', `#${hash}`);
    } catch (e) {
      location.hash = hash;
    }
  }

  function syncSlider() {
    const p = Number($('pmix').value);
    if (Number.isFinite(p)) $('pmix-slider').value = String(Math.min(1, Math.max(0, p)));
  }

  // ---------------------------------------------------------------- the file

  // The header's names, to offer as columns.  The core has no call that
  // gives them, so the first line is split here, quotes honoured; the core
  // reads the file itself and refuses a name that its header lacks.
  async function headerOf(file) {
    const bytes = new Uint8Array(await file.slice(0, (1 << 20) + 4).arrayBuffer());
    let text = new TextDecoder('utf-8').decode(bytes);
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const fields = [];
    let field = '', quoted = false, started = false, k = 0;
    for (; k < text.length; k++) {
      const c = text[k];
      if (quoted) {
        if (c === '"' && text[k + 1] === '"') { field += '"'; k++; } else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') {
        quoted = true; started = true;
      } else if (c === ',') {
        fields.push(field); field = ''; started = true;
      } else if (c === '\n' || c === '\r') {
        if (started || field.trim() !== '') break;
        field = '';
      } else {
        field += c;
        if (c !== ' ' && c !== '\t') started = true;
      }
    }
    fields.push(field);
    return fields.map((f) => f.replace(/^[ \t]+|[ \t]+$/g, ''));
  }

  // The column for a role, by its name only.  A column that the address
  // names is taken where the file has it, and otherwise left to the user;
  // else the previous file's column, where this file has one of that name;
  // else the first name of GUESSES that the header holds.  '' where no name
  // says which column it is: the user chooses then, and nothing is read or
  // fitted before.  A column is never taken by its position, which for a
  // file such as gbsg's (pid first) would fit the patient number as the time.
  function guess(names, role, wanted, previous) {
    if (wanted) return names.includes(wanted) ? wanted : '';
    if (previous && names.includes(previous)) return previous;
    const lower = names.map((n) => n.toLowerCase());
    for (const g of GUESSES[role]) {
      const k = lower.indexOf(g);
      if (k >= 0) return names[k];
    }
    return '';
  }

  // Why the file is not read yet, or '' when the three columns are chosen:
  // a role whose column no name said, a weights column that the address
  // names and the file lacks (never dropped in silence), or one column in
  // two roles.
  function columnsProblem(wanted) {
    if (wanted.weights && $('weights').value === '') {
      return `choose the weights column, or none: this file has no column '${wanted.weights}', ` +
        'which the address names';
    }
    const roles = ['time', 'event', 'group'].concat($('weights').value ? ['weights'] : []);
    const missing = roles.slice(0, 3).filter((role) => $(role).value === '');
    if (missing.length) {
      const absent = missing.filter((role) => wanted[role]).map((role) => `'${wanted[role]}'`);
      const which = missing.length === 1 ? `the ${missing[0]} column` :
        `the ${missing.slice(0, -1).join(', ')} and ${missing[missing.length - 1]} columns`;
      const why = absent.length ?
        `this file has no column ${absent.join(' or ')}, which the address names` :
        `no column's name says which ${missing.length === 1 ? 'it is' : 'they are'}`;
      return `choose ${which}: ${why}`;
    }
    for (let a = 0; a < roles.length; a++) {
      for (let b = a + 1; b < roles.length; b++) {
        if ($(roles[a]).value === $(roles[b]).value) {
          return `the ${roles[a]} and the ${roles[b]} are both column '${$(roles[a]).value}'; ` +
            'choose one column for each';
        }
      }
    }
    return '';
  }

  function fillSelect(select, values, chosen, labelOf) {
    select.textContent = '';
    for (const v of values) {
      const option = document.createElement('option');
      option.value = v;
      option.textContent = labelOf ? labelOf(v) : v;
      select.appendChild(option);
    }
    if (chosen !== undefined) selectValue(select, chosen);
  }

  async function chooseFile(file) {
    state.file = file;
    state.readFor = null;
    $('file-name').textContent = file.name;
    $('file-status').textContent = '';
    const wanted = { ...settingsFromHash() };
    let names;
    try {
      names = await headerOf(file);
    } catch (error) {
      $('file-status').textContent = `${file.name}: ${error.message}`;
      return;
    }
    state.header = names;
    for (const role of ['time', 'event', 'group']) {
      const previous = $(role).value;
      fillSelect($(role), [''].concat(names), guess(names, role, wanted[role], previous),
        (v) => (v === '' ? 'choose a column' : v));
    }
    // The weights column is never guessed: none unless the address or the
    // user names one.
    fillSelect($('weights'), [''].concat(names),
      wanted.weights && names.includes(wanted.weights) ? wanted.weights : '',
      (v) => (v === '' ? 'none: one subject per record' : v));
    await readFile();
  }

  async function readFile() {
    if (!state.file) return;
    const columns = [$('time').value, $('event').value, $('group').value];
    const weights = $('weights').value;
    const key = columns.concat([weights]).join('\u0000');
    state.readFor = key;
    state.read = null;
    state.fit = null;
    enableDownloads(false);
    const problem = columnsProblem(settingsFromHash());
    if (problem) {
      $('file-status').textContent = problem;
      $('file-status').classList.add('problem');
      showNothing();
      setBusy(false);
      return;
    }
    setBusy(true);
    const progress = $('progress');
    progress.hidden = false;
    progress.value = 0;
    $('file-status').textContent = 'reading…';
    $('file-status').classList.remove('problem');
    await workerReady;
    try {
      const result = await ask({ type: 'read', file: state.file, columns, weights }, (m) => {
        progress.value = m.total ? m.done / m.total : 1;
        $('file-status').textContent = `reading: ${(m.done / 1e6).toFixed(0)} of ${(m.total / 1e6).toFixed(0)} MB`;
      });
      if (state.readFor !== key) return;
      state.read = result;
      $('coding').options[0].textContent = `from the values: ${CODINGS[result.coding] || result.coding}`;
      const wanted = settingsFromHash().reference;
      const previous = $('reference').value;
      fillSelect($('reference'), [''].concat(result.labels),
        result.labels.includes(wanted) ? wanted : (result.labels.includes(previous) ? previous : ''),
        (v) => (v === '' ? `the first label${result.labels.length ? ` (${result.labels[0]})` : ''}` : v));
      $('file-status').textContent = `${result.records.toLocaleString('en')} records, read in ${seconds(result.seconds)}`;
      // For measuring: how long the reading took, and the core's memory.
      root.dataset.readSeconds = String(result.seconds);
      root.dataset.coreMemory = String(result.memory);
      progress.hidden = true;
      requestFit();
    } catch (m) {
      if (state.readFor !== key) return;
      progress.hidden = true;
      $('file-status').textContent = m.message;
      $('file-status').classList.add('problem');
      showNothing();
      setBusy(false);
    }
  }

  function seconds(s) {
    return s < 1 ? `${(s * 1000).toFixed(s < 0.01 ? 1 : 0)} ms` : `${s.toFixed(2)} s`;
  }

  // ---------------------------------------------------------------- fitting

  // A time of the band's range: null where empty (the core asks for it).
  const bandTime = (text) => (text.trim() === '' ? null : numberOrNaN(text.trim()));

  function numberOrNaN(text) {
    if (text === '') return NaN;
    if (/^[+]?inf(inity)?$/i.test(text)) return Infinity;
    return Number(text);
  }

  function fitRequest() {
    const s = settingsFromControls();
    const times = s.times === '' ? null : s.times.split(',').filter((t) => t !== '').map(Number);
    let range = null;
    if (s.range) {
      // FROM:TO:STEP, whose values the core makes (tavisk_pmix_range).
      const [from, to, step] = s.range.split(',').map(numberOrNaN);
      range = { from, to, step, view: s.view };
    }
    return {
      type: 'fit',
      settings: { reference: s.reference === '' ? null : s.reference, drop: s.drop === '1',
        coding: s.coding,
        pmix: numberOrNaN(s.pmix), nmix: numberOrNaN(s.nmix), method: s.method,
        stype: Number(s.stype), confType: s.conftype, confInt: numberOrNaN(s.confint),
        band: s.band, bandFrom: bandTime($('band-from').value),
        bandTo: bandTime($('band-to').value) },
      times, range, ticks: $('figure').clientWidth < 500 ? 4 : 7,
    };
  }

  // Fits now, or once the fit under way is done, with the latest settings.
  function requestFit() {
    writeHash();
    if (!state.read) return;
    if (state.fitting) {
      state.pendingFit = true;
      return;
    }
    runFit();
  }

  async function runFit() {
    state.fitting = true;
    state.pendingFit = false;
    setBusy(true);
    const request = fitRequest();
    const times = request.times;
    if (times && times.some((t) => Number.isNaN(t))) {
      settingsProblem(`times must be numbers separated by commas, got '${$('times').value}'`);
      return finishFit();
    }
    try {
      const result = await ask(request);
      state.fit = result;
      root.dataset.fitSeconds = String(result.seconds);
      root.dataset.coreMemory = String(result.memory);
      $('settings-status').textContent = '';
      $('file-status').classList.remove('problem');
      show(result);
    } catch (m) {
      state.fit = null;
      if (m.message.startsWith(`${state.file.name}:`)) {
        $('file-status').textContent = m.message;
        $('file-status').classList.add('problem');
        $('settings-status').textContent = '';
      } else {
        settingsProblem(m.argument in ARGUMENTS ? `${ARGUMENTS[m.argument]} ${m.message}` : m.message);
      }
      showNothing();
    }
    finishFit();
  }

  function settingsProblem(text) {
    $('settings-status').textContent = text;
    $('settings-status').classList.add('problem');
    state.fit = null;
    showNothing();
  }

  // data-fits counts the fits finished, with or without a result, so that a
  // test (or a script) can wait for the one it asked for.
  function finishFit() {
    state.fitting = false;
    state.fits++;
    root.dataset.fits = String(state.fits);
    if (state.pendingFit) runFit();
    else setBusy(false);
  }

  // ---------------------------------------------------------------- showing

  function showNothing() {
    $('summary').textContent = '';
    $('figure').textContent = '';
    $('estimates').textContent = '';
    $('paper').textContent = '';
    $('fit-time').textContent = '';
    enableDownloads(false);
  }

  function enableDownloads(on) {
    for (const id of ['download-csv', 'download-counts-csv', 'download-svg', 'download-png',
      'download-paper-csv', 'download-paper-html']) $(id).disabled = !on;
  }

  function show(result) {
    $('summary').textContent = result.summary;
    const records = state.read.records;
    $('fit-time').textContent = `${records.toLocaleString('en')} records: read in ` +
      `${seconds(state.read.seconds)}, the fit took ${seconds(result.seconds)}` +
      ` (${result.rows.toLocaleString('en')} rows).`;
    drawFigure(result);
    showEstimates(result);
    showPaper(result);
    enableDownloads(true);
  }

  const fixed = (x, digits) => (Number.isNaN(x) ? 'NA' : x.toFixed(digits));
  // A value of pmix as it was given (the core rounds a range's to 12 digits).
  const shownPmix = (p) => String(Number(p.toPrecision(12)));
  const count = (x) => (Number.isNaN(x) ? 'NA' : String(x));
  const timeText = (x) => (Number.isNaN(x) ? 'NA' : String(Number(x.toPrecision(6))));

  function fillTable(table, head, rows, caption) {
    table.textContent = '';
    if (caption) {
      const c = document.createElement('caption');
      c.textContent = caption;
      table.appendChild(c);
    }
    const thead = document.createElement('thead');
    const tr = document.createElement('tr');
    for (const h of head) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = h;
      tr.appendChild(th);
    }
    thead.appendChild(tr);
    table.appendChild(thead);
    const tbody = document.createElement('tbody');
    for (const row of rows) {
      const r = document.createElement('tr');
      for (const cell of row) {
        const td = document.createElement('td');
        td.textContent = cell;
        r.appendChild(td);
      }
      tbody.appendChild(r);
    }
    table.appendChild(tbody);
  }

  function showEstimates(result) {
    const at = result.at;
    const head = ['time', 'n.risk1', 'n.event1', 'n.censor1', 'n.risk2', 'n.event2', 'n.censor2',
      'surv', 'std.err', 'lower', 'upper'];
    const rows = at.time.map((_, k) => head.map((key) => (key === 'time' ? timeText(at.time[k]) :
      key.startsWith('n.') ? count(at[key][k]) : fixed(at[key][k], 4))));
    fillTable($('estimates'), head, rows);
  }

  // The paper table: the core's headings and cells (tavisk_paper_headings,
  // tavisk_estimate_text), the counts at each time.
  function paperRows(result) {
    const at = result.at;
    const head = result.paper.headings;
    const rows = at.time.map((t, k) => [timeText(t),
      count(at['n.risk1'][k]), count(at['n.event1'][k]), count(at['n.censor1'][k]),
      count(at['n.risk2'][k]), count(at['n.event2'][k]), count(at['n.censor2'][k]),
      result.paper.cells[k]]);
    return { head, rows };
  }

  function paperCaption(result) {
    const v = result.values;
    return `${state.file.name}: sample 1 = ${result.labels[0]}, sample 2 = ${result.labels[1]}, ` +
      `pmix = ${v.pmix}, nmix = ${v.nmix === Infinity ? 'inf (known)' : v.nmix}; ` +
      `events and censored since the time above`;
  }

  function showPaper(result) {
    const { head, rows } = paperRows(result);
    fillTable($('paper'), head, rows, paperCaption(result));
  }

  // ---------------------------------------------------------------- the figure

  function el(name, attributes, parent) {
    const e = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, String(v));
    if (parent) parent.appendChild(e);
    return e;
  }

  // A step path through (t, y): flat from each time to the next.  Starts at
  // (0, 1) and stops at end; a NaN value breaks the path.
  function stepPath(time, y, end, x, yy, start) {
    let d = '';
    let lastY = start;
    let open = start !== null;
    if (open) d += `M${x(0).toFixed(2)},${yy(start).toFixed(2)}`;
    for (let k = 0; k < time.length; k++) {
      const t = Math.min(time[k], end);
      if (Number.isNaN(y[k])) {
        if (open) d += `H${x(t).toFixed(2)}`;
        open = false;
        continue;
      }
      if (!open) {
        d += `M${x(t).toFixed(2)},${yy(y[k]).toFixed(2)}`;
        open = true;
      } else {
        d += `H${x(t).toFixed(2)}V${yy(y[k]).toFixed(2)}`;
      }
      lastY = y[k];
    }
    if (open && lastY !== null) d += `H${x(end).toFixed(2)}`;
    return d;
  }

  // The band as a closed step polygon, upper edge out and lower edge back:
  // from (0, 1), or for a simultaneous band from its range's start.
  function bandPath(time, lower, upper, end, x, yy, from) {
    const pts = [];
    const n = time.length;
    const start = from === undefined ? [[0, 1]] : [];
    const top = [...start], bottom = [...start];
    for (let k = 0; k < n; k++) {
      if (Number.isNaN(lower[k]) || Number.isNaN(upper[k])) break;
      const t = Math.min(time[k], end);
      const next = k + 1 < n ? Math.min(time[k + 1], end) : end;
      top.push([t, upper[k]], [next, upper[k]]);
      bottom.push([t, lower[k]], [next, lower[k]]);
    }
    if (top.length === start.length) return '';
    if (start.length) {
      top.splice(1, 0, [top[1][0], 1]);
      bottom.splice(1, 0, [bottom[1][0], 1]);
    }
    for (const [t, v] of top) pts.push(`${x(t).toFixed(2)},${yy(v).toFixed(2)}`);
    for (const [t, v] of bottom.reverse()) pts.push(`${x(t).toFixed(2)},${yy(v).toFixed(2)}`);
    return `M${pts.join('L')}Z`;
  }

  // The viridis scale, as R's and Python's figures colour a range: linear
  // between five of its colours, at v from 0 to 1.
  const VIRIDIS = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  function viridis(v) {
    const at = Math.min(Math.max(v, 0), 1) * (VIRIDIS.length - 1);
    const k = Math.min(Math.floor(at), VIRIDIS.length - 2), f = at - k;
    const rgb = VIRIDIS[k].map((c, i) => Math.round(c + f * (VIRIDIS[k + 1][i] - c)));
    return `rgb(${rgb.join(',')})`;
  }

  function drawFigure(result) {
    const holder = $('figure');
    holder.textContent = '';
    const width = Math.max(300, Math.min(holder.clientWidth || 800, 1000));
    const small = width < 500;
    const font = small ? 11 : 13;
    const left = small ? 40 : 56, right = small ? 12 : 24, top = 28;
    const plotHeight = Math.round(Math.min(420, width * 0.55));
    const riskTop = top + plotHeight + 44;
    const f = result.figure;
    const height = riskTop + (1 + 2 * f.risk.length) * (font + 6) + 10;
    const end = f.end > 0 ? f.end : 1;
    const x = (t) => left + (t / end) * (width - left - right);
    const yy = (v) => top + (1 - v) * plotHeight;
    // What the curve mixes, named as every front end's legends name it: its
    // samples of non-zero weight, which are its rows of numbers at risk.
    const mixture = f.risk.map((row) => row.name).join(', ');

    const svg = el('svg', { xmlns: SVG, viewBox: `0 0 ${width} ${height}`, width, height,
      role: 'img', 'aria-labelledby': 'figure-title', 'aria-describedby': 'summary',
      'font-family': 'system-ui, sans-serif', 'font-size': font });
    const title = el('title', { id: 'figure-title' }, svg);
    title.textContent = `Survival curve of the mixture, ${state.file.name}: ${mixture}`;
    const desc = el('desc', {}, svg);
    desc.textContent = result.summary;
    el('rect', { x: 0, y: 0, width, height, fill: '#ffffff' }, svg);

    const heading = el('text', { x: left, y: 16, 'font-size': font, fill: '#222' }, svg);
    heading.textContent = `${state.file.name}: ${mixture}`;

    // axes and grid
    for (let v = 0; v <= 1.0001; v += 0.2) {
      el('line', { x1: left, x2: width - right, y1: yy(v), y2: yy(v), stroke: '#e3e3e3' }, svg);
      const t = el('text', { x: left - 6, y: yy(v) + font / 3, 'text-anchor': 'end', fill: '#444' }, svg);
      t.textContent = v.toFixed(1);
    }
    el('line', { x1: left, x2: width - right, y1: yy(0), y2: yy(0), stroke: '#444' }, svg);
    el('line', { x1: left, x2: left, y1: yy(0), y2: yy(1), stroke: '#444' }, svg);
    for (const t of f.ticks) {
      el('line', { x1: x(t), x2: x(t), y1: yy(0), y2: yy(0) + 5, stroke: '#444' }, svg);
      const label = el('text', { x: x(t), y: yy(0) + 6 + font, 'text-anchor': 'middle', fill: '#444' }, svg);
      label.textContent = timeText(t);
    }
    const xl = el('text', { x: (left + width - right) / 2, y: yy(0) + 10 + 2 * font, 'text-anchor': 'middle', fill: '#222' }, svg);
    xl.textContent = 'time';
    const yl = el('text', { x: 12, y: top + plotHeight / 2, 'text-anchor': 'middle', fill: '#222',
      transform: `rotate(-90 12 ${top + plotHeight / 2})` }, svg);
    yl.textContent = 'survival';

    const c = f.curve;
    const range = result.range;
    // The envelope is drawn light and under the band, its edges dashed over
    // it, so that where the two overlap both stay readable (an opaque fill
    // over the blue band turned it brown).
    let envelopeEdges = '';
    if (range && range.view === 'envelope') {
      const d = bandPath(range.time, range.lower, range.upper, end, x, yy);
      if (d) el('path', { d, fill: '#f2b880', 'fill-opacity': 0.3, stroke: 'none' }, svg);
      envelopeEdges = stepPath(range.time, range.lower, end, x, yy, 1) + ' ' +
        stepPath(range.time, range.upper, end, x, yy, 1);
    }
    const sb = f.band;
    const band = sb ? bandPath(sb.time, sb.lower, sb.upper, sb.to, x, yy, sb.from)
      : bandPath(c.time, c.lower, c.upper, end, x, yy);
    if (band) el('path', { d: band, fill: '#7aa6d6', 'fill-opacity': 0.35, stroke: 'none' }, svg);
    if (envelopeEdges) {
      el('path', { d: envelopeEdges, fill: 'none', stroke: '#c0562b', 'stroke-width': 1.2,
        'stroke-dasharray': '5 3', class: 'envelope-edge' }, svg);
    }
    if (range && range.view === 'curves') {
      // Each curve coloured by its pmix along one scale, shown in the legend.
      const n = range.curves.length;
      range.curves.forEach((curve, k) => {
        el('path', { d: stepPath(curve.time, curve.surv, end, x, yy, 1), fill: 'none',
          stroke: viridis(n > 1 ? k / (n - 1) : 0.5), 'stroke-width': 1.4, class: 'range-curve' },
        svg);
      });
    }
    el('path', { d: stepPath(c.time, c.surv, end, x, yy, 1), fill: 'none', stroke: '#1f4e8c',
      'stroke-width': 2 }, svg);
    const marks = f.marks;
    let md = '';
    for (let k = 0; k < marks.time.length; k++) {
      if (Number.isNaN(marks.surv[k])) continue;
      const px = x(marks.time[k]), py = yy(marks.surv[k]);
      md += `M${px.toFixed(2)},${(py - 4).toFixed(2)}V${(py + 4).toFixed(2)}`;
    }
    if (md) el('path', { d: md, stroke: '#1f4e8c', 'stroke-width': 1.2, fill: 'none' }, svg);

    // legend
    const level = `${Math.round(result.values.conf_int * 1000) / 10}%`;
    const legend = [['#1f4e8c', 'estimate'], ['#7aa6d6', sb ?
      `${level} simultaneous band, [${timeText(result.values.band_from)}, ` +
      `${timeText(result.values.band_to)}]` : `${level} band`]];
    const from = range ? shownPmix(range.pmix[0]) : '';
    const to = range ? shownPmix(range.pmix[range.pmix.length - 1]) : '';
    if (range && range.view === 'envelope') legend.push(['#f2b880', `envelope, pmix ${from} to ${to}`]);
    // Room for the longest entry: a character is about 0.55 of the font's size.
    const longest = Math.max(...legend.map(([, text]) => text.length));
    const legendWidth = Math.max(small ? 150 : 210, 24 + Math.ceil(longest * font * 0.55));
    const lx = width - right - legendWidth;
    legend.forEach(([color, text], k) => {
      const ly = top + 14 + k * (font + 6);
      el('rect', { x: lx, y: ly - font + 3, width: 14, height: font - 2, fill: color, 'fill-opacity': 0.8 }, svg);
      const t = el('text', { x: lx + 20, y: ly, fill: '#222' }, svg);
      t.textContent = text;
    });
    if (range && range.view === 'curves') {
      // The scale of the curves' colours: its title names the group pmix
      // weighs, as the other front ends' legends do; its ends, the range.
      const ly = top + 14 + legend.length * (font + 6);
      const title = el('text', { x: lx, y: ly, fill: '#222', class: 'range-legend' }, svg);
      title.textContent = `pmix: the weight of ${$('group').value} = ${result.labels[1]}`;
      const barWidth = small ? 100 : 150, barTop = ly + 6;
      const steps = 24;
      for (let k = 0; k < steps; k++) {
        el('rect', { x: lx + (k * barWidth) / steps, y: barTop, width: barWidth / steps + 0.5,
          height: 8, fill: viridis(k / (steps - 1)) }, svg);
      }
      [[from, 'start', lx], [to, 'end', lx + barWidth]].forEach(([text, anchor, tx]) => {
        const t = el('text', { x: tx, y: barTop + 8 + font, 'text-anchor': anchor, fill: '#444' }, svg);
        t.textContent = text;
      });
    }

    // the risk table: each sample's label on a line of its own, its
    // numbers at risk under the time axis's ticks
    const rt = el('text', { x: 4, y: riskTop, fill: '#222', 'font-weight': 'bold' }, svg);
    rt.textContent = 'Number at risk';
    // a row per sample of non-zero weight, named by the core as every
    // front end's figures name it ("sex = 2 (weight 0.3)")
    f.risk.forEach(({ name: rowName, counts }, row) => {
      const y = riskTop + (2 * row + 1) * (font + 6);
      const name = el('text', { x: 4, y, fill: '#555', class: 'risk-row' }, svg);
      name.textContent = rowName;
      f.ticks.forEach((t, k) => {
        const n = el('text', { x: x(t), y: y + font + 6, 'text-anchor': 'middle', fill: '#222' }, svg);
        n.textContent = count(counts[k]);
      });
    });
    holder.appendChild(svg);
  }

  // ---------------------------------------------------------------- downloads

  function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  const stem = () => (state.file ? state.file.name.replace(/\.[^.]*$/, '') : 'tavisk');

  function svgText() {
    const svg = $('figure').querySelector('svg');
    return `<?xml version="1.0" encoding="UTF-8"?>\n${new XMLSerializer().serializeToString(svg)}`;
  }

  // The CSV files are the core's, written in the worker, byte for byte the
  // command line's.
  $('download-csv').addEventListener('click', async () => {
    const m = await ask({ type: 'table-csv' });
    download(`${stem()}-table.csv`, new Blob(m.pieces, { type: 'text/csv' }));
  });
  $('download-counts-csv').addEventListener('click', async () => {
    const m = await ask({ type: 'counts-csv' });
    download(`${stem()}-counts.csv`, new Blob(m.pieces, { type: 'text/csv' }));
  });
  $('download-svg').addEventListener('click', () => {
    download(`${stem()}-figure.svg`, new Blob([svgText()], { type: 'image/svg+xml' }));
  });
  $('download-png').addEventListener('click', () => {
    const svg = $('figure').querySelector('svg');
    const w = Number(svg.getAttribute('width')), h = Number(svg.getAttribute('height'));
    const image = new Image();
    const url = URL.createObjectURL(new Blob([svgText()], { type: 'image/svg+xml' }));
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = 2 * w;
      canvas.height = 2 * h;
      const g = canvas.getContext('2d');
      g.scale(2, 2);
      g.drawImage(image, 0, 0, w, h);
      URL.revokeObjectURL(url);
      canvas.toBlob((blob) => download(`${stem()}-figure.png`, blob), 'image/png');
    };
    image.src = url;
  });
  $('download-paper-csv').addEventListener('click', async () => {
    const m = await ask({ type: 'paper-csv', times: fitRequest().times });
    download(`${stem()}-paper.csv`, new Blob(m.pieces, { type: 'text/csv' }));
  });
  $('download-paper-html').addEventListener('click', () => {
    const table = $('paper').cloneNode(true);
    table.removeAttribute('id');
    // The title is the file's name, as text: a name may hold < or &.
    const title = document.createElement('title');
    title.textContent = stem();
    const html = `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">${title.outerHTML}</head>` +
      `<body>\n${table.outerHTML}\n</body></html>\n`;
    download(`${stem()}-paper.html`, new Blob([html], { type: 'text/html' }));
  });

  // ---------------------------------------------------------------- events

  $('data').addEventListener('change', () => {
    const file = $('data').files[0];
    if (file) chooseFile(file);
  });
  const zone = document.body;
  zone.addEventListener('dragover', (e) => { e.preventDefault(); $('drop-zone').classList.add('over'); });
  zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    $('drop-zone').classList.remove('over');
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) chooseFile(file);
  });

  for (const id of ['time', 'event', 'group', 'weights']) $(id).addEventListener('change', () => { writeHash(); readFile(); });
  for (const id of ['coding', 'reference', 'drop', 'method', 'stype', 'conftype', 'band',
    'range-on', 'range-view']) {
    $(id).addEventListener('change', () => {
      syncDisabled();
      requestFit();
    });
  }
  for (const id of ['pmix', 'nmix', 'confint', 'band-from', 'band-to', 'times', 'range-from',
    'range-to', 'range-step']) {
    $(id).addEventListener('change', requestFit);
  }
  $('pmix').addEventListener('input', syncSlider);
  $('pmix-slider').addEventListener('input', () => {
    $('pmix').value = $('pmix-slider').value;
    requestFit();
  });
  $('known').addEventListener('change', () => {
    $('nmix').disabled = $('known').checked;
    requestFit();
  });

  window.addEventListener('hashchange', () => {
    const hash = location.hash.replace(/^#/, '');
    if (hash === writtenHash) return;
    const columnsNow = () => ['time', 'event', 'group', 'weights'].map((id) => $(id).value)
      .join('\u0000');
    const before = columnsNow();
    // A setting that the address leaves out has its default, so that a link
    // says the whole analysis; the columns left out stay as they are.
    applySettings({ ...DEFAULTS, ...settingsFromHash() });
    const after = columnsNow();
    if (state.file && after !== before) readFile();
    else requestFit();
  });

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => { if (state.fit) drawFigure(state.fit); }, 150);
  });

  // The controls' choices and defaults come with the worker.
  workerReady.then(() => {
    applySettings({ ...DEFAULTS, ...settingsFromHash() });
    if (!state.file) setBusy(false);
  });
})();
