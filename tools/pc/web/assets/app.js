// The station's page: the board from /api/fixtures, kept live by the
// changes on /api/events. Every value from the station is put into the page
// as text (textContent), never as markup.
'use strict';

const state = {
  seq: 0, epoch: null, tiles: new Map(), counts: null, hours: [], failures: [], loading: null, pending: [],
  // What the page can vouch for: when it last heard from the server, how
  // often the server promised to speak, and what the server cannot vouch for.
  heard: 0, heartbeatMs: 2000, health: { database: { ok: true }, silent: [] },
};
const LAST_FAILURES = 20;
// Heartbeats that may be missed before the page says it is not live.
const MISSED_BEATS = 2.5;
// The longest wait between two attempts to reconnect.
const MOST_BACKOFF_MS = 30000;
// ?kiosk=1: a screen on the shop floor, no controls, large tiles.
const KIOSK = new URLSearchParams(location.search).get('kiosk') === '1';
// Fixture names in the order a person counts them: f2 before f10.
const NATURAL = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  return node;
}

function tileKey(tile) { return tile.station + '\u0000' + tile.fixture; }

function hourOf(at) { return /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(at) ? at.slice(0, 13) + ':00:00Z' : ''; }

// --- the whole state ---------------------------------------------------------

function reload() {
  if (state.loading) return state.loading;
  state.loading = fetch('/api/fixtures', { cache: 'no-store' })
    .then((r) => { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
    .then((board) => {
      state.seq = board.seq;
      state.epoch = board.epoch;
      if (board.health) state.health = board.health;
      state.tiles = new Map(board.tiles.map((t) => [tileKey(t), t]));
      state.counts = board.counts;
      state.hours = board.hours;
      state.failures = board.lastFailures;
      state.loading = null;
      renderAll();
      loadPareto();
      // Changes that came while the board was read: those after it apply.
      const pending = state.pending;
      state.pending = [];
      pending.forEach(onChange);
    })
    .catch(() => { state.loading = null; state.epoch = null; renderLink(); });  // the next heartbeat reloads
  loadInventory();
  return state.loading;
}

// --- the changes -------------------------------------------------------------

function onChange(change) {
  if (state.loading) { state.pending.push(change); return; }
  if (change.seq <= state.seq) return;  // already in the board read
  if (change.seq !== state.seq + 1) { reload(); return; }  // missed some
  state.seq = change.seq;
  if (change.type === 'epoch') {
    reload();  // tiles went away: the whole board again
  } else if (change.type === 'tile') {
    state.tiles.set(tileKey(change.tile), change.tile);
    renderTiles();
  } else if (change.type === 'finish') {
    addFinish(change.finish);
    renderCounts();
    renderChart();
    renderFailures();
    inventorySoon();
    paretoSoon();
  }
}

// A finished TV changes the inventory: read it again, once for all the TVs
// that finish within a few seconds of each other.
let inventoryTimer = null;
function inventorySoon() {
  if (inventoryTimer !== null) return;
  inventoryTimer = setTimeout(() => { inventoryTimer = null; loadInventory(); }, 3000);
}

function addFinish(f) {
  const c = state.counts;
  if (f.passed) c.passed++; else c.failed++;
  const stationFault = !f.passed && f.stationFault;
  if (stationFault) c.stationFailed++;
  // A failure that was the station's (stock, database, port, a restarted
  // TV) says nothing of the TV: apart, and not in the first-pass yield.
  if (f.firstRun && !stationFault) { c.firstRuns++; if (f.passed) c.firstRunsPassed++; }
  c.firstPassYield = c.firstRuns ? c.firstRunsPassed / c.firstRuns : null;
  const hour = hourOf(f.at);
  if (hour) {
    let h = state.hours.find((x) => x.hour === hour);
    if (!h) { h = { hour: hour, passed: 0, failed: 0 }; state.hours.push(h); state.hours.sort((a, b) => (a.hour < b.hour ? -1 : 1)); }
    if (f.passed) h.passed++; else h.failed++;
  }
  if (!f.passed) { state.failures.unshift(f); state.failures.length = Math.min(state.failures.length, LAST_FAILURES); }
}

// --- the stream and what it vouches for ---------------------------------------

function clock(ms) { return new Date(ms).toLocaleTimeString(); }
function clockOf(iso) { const ms = Date.parse(iso); return isNaN(ms) ? 'an unknown time' : clock(ms); }

function staleAfterMs() { return Math.max(3000, MISSED_BEATS * state.heartbeatMs); }

// The header says whether the page is live and when it last heard from the
// server; past a few missed heartbeats the whole page greys out.
function renderLink() {
  const link = document.getElementById('link');
  const fresh = state.heard > 0 && Date.now() - state.heard <= staleAfterMs();
  link.className = 'link ' + (fresh ? 'up' : 'down');
  link.textContent = fresh ? 'live' : state.heard ? 'not live since ' + clock(state.heard) : 'connection lost';
  document.getElementById('updated').textContent = state.heard ? 'last update ' + clock(state.heard) : '';
  document.body.classList.toggle('stale', !fresh);
}

// `beat`: a hello (the stream's first words) or a heartbeat; null for a change.
function heard(beat, isHello) {
  state.heard = Date.now();
  if (beat) {
    if (beat.heartbeatMs > 0) state.heartbeatMs = beat.heartbeatMs;
    if (beat.health) { state.health = beat.health; renderHealth(); }
    // The inventory changes without the board (a restock): read again at
    // each heartbeat; the server asks the database at most every 2 s.
    if (!isHello) loadInventory();
    // Another epoch (the station started again, or a station of the line
    // did), or a stream that starts after changes this page has not seen.
    if (beat.epoch !== state.epoch || (isHello && beat.seq !== state.seq)) reload();
  }
  renderLink();
}

// The event stream, read with fetch: the page sees the status of every
// answer (a refused one says when to come back), a stream that ended, and
// one that went quiet, and opens a new one after each, with a growing wait.
const stream = { controller: null, attempts: 0, timer: null, lastByte: 0 };

function reconnect(retryAfterSeconds) {
  if (stream.controller) { stream.controller.abort(); stream.controller = null; }
  if (stream.timer !== null) return;
  stream.attempts++;
  let wait = Math.min(MOST_BACKOFF_MS, 1000 * 2 ** Math.min(stream.attempts - 1, 5));
  if (retryAfterSeconds > 0) wait = Math.min(60000, Math.max(wait, 1000 * retryAfterSeconds));
  wait *= 0.8 + 0.4 * Math.random();  // browsers refused together do not come back together
  stream.timer = setTimeout(() => { stream.timer = null; follow(); }, wait);
  renderLink();
}

function dispatch(block) {
  let type = 'message', data = '';
  block.split('\n').forEach((line) => {
    if (line.startsWith('event: ')) type = line.slice(7);
    else if (line.startsWith('data: ')) data += line.slice(6);
  });
  if (!data) return;
  const value = JSON.parse(data);
  if (type === 'hello') { stream.attempts = 0; heard(value, true); }
  else if (type === 'heartbeat') heard(value, false);
  else if (type === 'reload') { heard(null); reload(); }
  else if (type === 'message') { heard(null); onChange(value); }
}

function follow() {
  const controller = new AbortController();
  stream.controller = controller;
  stream.lastByte = Date.now();
  fetch('/api/events', { cache: 'no-store', signal: controller.signal, headers: { Accept: 'text/event-stream' } })
    .then((r) => {
      if (!r.ok || !r.body) {
        const after = Number(r.headers.get('Retry-After'));
        throw Object.assign(new Error('HTTP ' + r.status), { retryAfter: after });
      }
      const reader = r.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      const next = () => reader.read().then(({ done, value }) => {
        if (done) throw new Error('the stream ended');
        stream.lastByte = Date.now();
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          dispatch(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
        }
        return next();
      });
      return next();
    })
    .catch((e) => { if (stream.controller === controller) reconnect(e && e.retryAfter); });
}

// A stream that went quiet (the server stopped, or the network between) is
// given up for a new one; the page greys out meanwhile.
setInterval(() => {
  renderLink();
  if (stream.controller && Date.now() - stream.lastByte > staleAfterMs()) reconnect(0);
}, 500);

// What the server cannot vouch for: its database (a line's page) and the
// stations that stopped reporting. Their tiles grey out and say so.
function renderHealth() {
  const box = document.getElementById('health');
  const lines = [];
  const db = state.health.database || { ok: true };
  if (!db.ok) lines.push(db.reason + (db.since ? ' since ' + clockOf(db.since) : '') + ': the tiles show what was last read');
  (state.health.silent || []).forEach((s) => lines.push('Station ' + s.station + ': not reporting since ' + clockOf(s.since)));
  box.replaceChildren(...lines.map((l) => el('div', '', l)));
  box.hidden = !lines.length;
  renderTiles();
}

function silentSince(station) {
  const found = (state.health.silent || []).find((s) => s.station === station);
  return found ? found.since : null;
}

// --- drawing -----------------------------------------------------------------

const VERDICT = { offline: 'OFFLINE', waiting: 'WAITING FOR TV', running: 'RUNNING', pass: 'PASS', fail: 'FAIL' };

// A fixture that finished its TV keeps showing the verdict, large, while it
// waits for the next one.
function shownState(t) {
  if (t.state === 'waiting' && (t.lastVerdict === 'pass' || t.lastVerdict === 'fail')) return t.lastVerdict;
  return VERDICT[t.state] ? t.state : 'offline';
}

// A fixture that failed its TV, or is offline, needs a person: its tile is
// an alarm until the fixture's next TV starts (or its port is back).
function needsPerson(t) { const shown = shownState(t); return shown === 'fail' || shown === 'offline'; }

function databaseUnread() { return !(state.health.database || { ok: true }).ok; }

function tileNode(t) {
  const shown = shownState(t);
  const silent = silentSince(t.station);
  const unread = databaseUnread();
  const alarm = needsPerson(t);
  const node = el('article', 'tile ' + shown + (alarm ? ' alarm' : '') + (silent !== null || unread ? ' unvouched' : ''));
  node.dataset.station = t.station;
  node.dataset.fixture = t.fixture;
  node.dataset.state = t.state;
  node.dataset.shown = shown;
  node.dataset.alarm = alarm ? '1' : '0';
  node.appendChild(el('div', 'name', t.fixture));
  if (t.station) node.appendChild(el('div', 'station', 'Station ' + t.station));
  node.appendChild(el('div', 'verdict', VERDICT[shown]));
  if (silent !== null) node.appendChild(el('div', 'detail silent', 'not reporting since ' + clockOf(silent)));
  else if (unread) node.appendChild(el('div', 'detail silent', 'database unavailable'));
  if (t.state === 'running') {
    node.appendChild(el('div', 'detail step', 'Step ' + t.step + ' of ' + t.steps + ': ' + t.stepName));
    if (t.keyTotal > 0) {
      const bar = el('progress');
      bar.max = t.keyTotal;
      bar.value = t.keyDone;
      node.appendChild(bar);
      node.appendChild(el('div', 'detail key', 'Key transfer ' + t.keyDone + ' of ' + t.keyTotal + ' lines'));
    }
  } else if (shown === 'fail') {
    node.appendChild(el('div', 'detail failed-step', 'Failed: ' + t.failedStep));
    node.appendChild(el('div', 'detail reason', t.reason || t.outcome));
  } else if (t.state === 'offline' && t.note) {
    node.appendChild(el('div', 'detail note', t.note));
  }
  if (t.state === 'waiting' && shown !== 'waiting') node.appendChild(el('div', 'detail next', 'Waiting for the next TV'));
  node.appendChild(el('div', 'port', t.port + '  ·  ' + t.tvs + ' TVs, ' + t.passed + ' passed, ' + t.failed + ' failed'));
  return node;
}

function byPlace(a, b) {
  return NATURAL.compare(a.station || '', b.station || '') || NATURAL.compare(a.fixture, b.fixture) ||
         (a.fixture < b.fixture ? -1 : a.fixture > b.fixture ? 1 : 0);
}

// The tiles drawn, by tile: what each was drawn from and its node. Only a
// tile whose state changed is drawn again; the others keep their nodes.
const drawn = new Map();

function renderTiles() {
  const box = document.getElementById('tiles');
  const ordered = Array.from(state.tiles.values()).sort(byPlace);
  const unread = databaseUnread();
  const now = new Map();
  ordered.forEach((t, i) => {
    const key = tileKey(t);
    const from = JSON.stringify([t, silentSince(t.station), unread]);
    let tile = drawn.get(key);
    if (!tile || tile.from !== from) {
      const node = tileNode(t);
      // In the old one's place: the tiles after it stay where they are.
      if (tile && tile.node.parentNode === box) tile.node.replaceWith(node);
      tile = { from: from, node: node };
    }
    now.set(key, tile);
    const at = box.children[i];
    if (at !== tile.node) box.insertBefore(tile.node, at || null);
  });
  // The first children are the tiles in order now; what follows went away.
  while (box.children.length > ordered.length) box.lastElementChild.remove();
  drawn.clear();
  now.forEach((v, k) => drawn.set(k, v));
  renderAlarms(ordered);
}

// The header names the fixtures that need a person.
function renderAlarms(ordered) {
  const box = document.getElementById('alarms');
  const names = ordered.filter(needsPerson).map((t) => (t.station ? t.station + ' ' : '') + t.fixture);
  box.hidden = !names.length;
  box.textContent = names.length ? names.length + ' need' + (names.length === 1 ? 's' : '') + ' a person: ' + names.join(', ') : '';
}

function renderCounts() {
  const c = state.counts;
  document.getElementById('count-passed').textContent = String(c.passed);
  document.getElementById('count-failed').textContent = String(c.failed - (c.stationFailed || 0));
  document.getElementById('count-station').textContent = String(c.stationFailed || 0);
  document.getElementById('count-yield').textContent =
    c.firstPassYield === null ? '–' : (100 * c.firstPassYield).toFixed(1) + ' %';
}

const SVG = 'http://www.w3.org/2000/svg';
function svg(tag, attrs, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = String(text);
  return node;
}

// Bars per hour, passed below failed, each with its numbers as text too.
function renderChart() {
  const box = document.getElementById('chart');
  const hours = state.hours.slice(-24);
  const width = 600, height = 220, base = 190, top = 20;
  const chart = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img', 'aria-label': 'TVs per hour' });
  const most = Math.max(1, ...hours.map((h) => h.passed + h.failed));
  const slot = width / Math.max(hours.length, 1);
  hours.forEach((h, i) => {
    const w = Math.min(slot * 0.7, 60), x = i * slot + (slot - w) / 2;
    const scale = (base - top) / most;
    const hp = h.passed * scale, hf = h.failed * scale;
    const g = svg('g', { class: 'hour', 'data-hour': h.hour, 'data-passed': h.passed, 'data-failed': h.failed });
    g.appendChild(svg('rect', { class: 'bar-pass', x: x, y: base - hp, width: w, height: hp }));
    g.appendChild(svg('rect', { class: 'bar-fail', x: x, y: base - hp - hf, width: w, height: hf }));
    g.appendChild(svg('text', { x: x + w / 2, y: base - hp - hf - 4, 'text-anchor': 'middle' }, h.passed + ' / ' + h.failed));
    g.appendChild(svg('text', { x: x + w / 2, y: base + 16, 'text-anchor': 'middle' }, h.hour.slice(11, 16)));
    chart.appendChild(g);
  });
  if (!hours.length) chart.appendChild(svg('text', { x: 10, y: 30 }, 'no TVs yet'));
  chart.appendChild(svg('text', { x: width - 4, y: 12, 'text-anchor': 'end' }, 'passed / failed'));
  box.replaceChildren(chart);
}

function renderFailures() {
  const list = document.getElementById('failures');
  list.replaceChildren(...state.failures.map((f) => {
    const item = el('li');
    item.appendChild(el('span', 'what', f.fixture + ': ' + f.failedStep));
    item.appendChild(el('span', 'why', ' ' + (f.reason || f.outcome)));
    item.appendChild(el('div', 'when', f.at + (f.mac ? '  MAC ' + f.mac : '') + (f.serial ? '  serial ' + f.serial : '')));
    return item;
  }));
  if (!state.failures.length) list.appendChild(el('li', 'none', 'none'));
}

function renderAll() { renderHealth(); renderCounts(); renderChart(); renderFailures(); }

// --- the inventory -----------------------------------------------------------

function loadInventory() {
  fetch('/api/inventory', { cache: 'no-store' })
    .then((r) => r.json().then((body) => ({ ok: r.ok, body: body })))
    .then(({ ok, body }) => renderInventory(ok, body))
    .catch(() => {});
}

function renderInventory(ok, body) {
  const table = document.getElementById('inventory');
  const warning = document.getElementById('inventory-warning');
  if (!ok) { table.replaceChildren(el('caption', 'error', body.error || 'no inventory')); warning.hidden = true; return; }
  const states = ['free', 'reserved', 'written', 'consumed', 'in_doubt'];
  const head = el('tr');
  ['kind', ...states].forEach((s) => head.appendChild(el('th', '', s)));
  const rows = [head];
  const low = [];
  const empty = [], doubt = [];
  body.kinds.forEach((k) => {
    // Empty and in doubt are states of their own, not "running low".
    const shown = k.empty ? 'empty' : k.low ? 'low' : '';
    const row = el('tr', [shown, k.inDoubt ? 'doubt' : ''].filter(Boolean).join(' '));
    row.dataset.kind = k.kind;
    row.dataset.state = shown || 'ok';
    row.appendChild(el('td', '', k.kind + (k.empty ? ' (EMPTY)' : k.low ? ' (LOW)' : '') + (k.inDoubt ? ' (IN DOUBT)' : '')));
    states.forEach((s) => row.appendChild(el('td', '', k.states[s])));
    rows.push(row);
    if (k.empty) empty.push(k.kind);
    else if (k.low) low.push(k.kind + ': ' + k.states.free + ' free');
    if (k.inDoubt) doubt.push(k.kind + ': ' + k.states.in_doubt);
  });
  table.replaceChildren(...rows);
  const lines = [];
  if (empty.length) lines.push('Empty: ' + empty.join(', '));
  if (low.length) lines.push('Running low (below ' + body.lowWater + ' free): ' + low.join(', '));
  if (doubt.length) lines.push('In doubt, to be checked: ' + doubt.join(', '));
  warning.hidden = !lines.length;
  warning.replaceChildren(...lines.map((l) => el('div', '', l)));
}

// --- the failure Pareto -------------------------------------------------------

// Read with the board and again a moment after a TV finished, once for the
// TVs that finish together (a line's page reads the records each time).
let paretoTimer = null;
function paretoSoon() {
  if (paretoTimer !== null) return;
  paretoTimer = setTimeout(() => { paretoTimer = null; loadPareto(); }, 500);
}

function loadPareto() {
  fetch('/api/pareto', { cache: 'no-store' })
    .then((r) => r.json().then((body) => ({ ok: r.ok, body: body })))
    .then(({ ok, body }) => renderPareto(ok, body))
    .catch(() => {});
}

// The shift's failures by step and value, highest first, each bar with its
// count and the running share of all failures.
function renderPareto(ok, body) {
  const box = document.getElementById('pareto');
  if (!ok) { box.replaceChildren(el('p', 'error', body.error || 'no failures to show')); return; }
  const total = body.causes.reduce((n, c) => n + c.count, 0);
  const most = Math.max(1, ...body.causes.map((c) => c.count));
  let running = 0;
  const rows = body.causes.map((c) => {
    running += c.count;
    const row = el('li', 'cause');
    row.dataset.step = c.step;
    row.dataset.measurement = c.measurement === null ? '' : c.measurement;
    row.dataset.count = c.count;
    row.appendChild(el('span', 'what', c.measurement === null ? c.step || '(no step)' : c.measurement));
    if (c.measurement !== null) row.appendChild(el('span', 'step', c.step));
    const bar = el('span', 'bar');
    bar.style.width = (100 * c.count / most).toFixed(1) + '%';
    row.appendChild(el('span', 'track')).appendChild(bar);
    row.appendChild(el('span', 'count', c.count + '  (' + (100 * running / total).toFixed(0) + ' %)'));
    return row;
  });
  box.replaceChildren(...rows);
  if (!rows.length) box.appendChild(el('li', 'none', 'no failures'));
  document.getElementById('pareto-total').textContent = body.failed + ' failed TVs';
}

// --- the records -------------------------------------------------------------

function recordNode(r) {
  const box = el('div', 'record');
  box.dataset.id = r.id;
  const dl = el('dl');
  [['Record', r.id], ['Result', r.result], ['Station', r.station], ['Fixture', r.fixture], ['Port', r.port],
   ['Started', r.started_at], ['Ended', r.ended_at], ['Operator', r.operator], ['Sequence', r.sequence],
   ['Sequence SHA-256', r.sequence_sha256], ['Tool', r.tool_version], ['Run', r.run_id],
   ['Earlier record', r.previous === null ? 'none' : r.previous]].forEach(([k, v]) => {
    dl.appendChild(el('dt', '', k));
    dl.appendChild(el('dd', '', v));
  });
  box.appendChild(dl);
  const table = (title, heads, rows) => {
    const t = el('table');
    t.appendChild(el('caption', '', title));
    const h = el('tr');
    heads.forEach((x) => h.appendChild(el('th', '', x)));
    t.appendChild(h);
    rows.forEach((cells) => {
      const tr = el('tr');
      cells.forEach((x) => tr.appendChild(el('td', '', x)));
      t.appendChild(tr);
    });
    box.appendChild(t);
  };
  table('Identities', ['kind', 'id', 'state', 'role'], r.identities.map((i) => [i.kind, i.id, i.state, i.role]));
  table('Reported by the TV', ['line'], r.reported.map((l) => [l]));
  table('Steps', ['line', 'command', 'outcome', 's', 'answer'],
    r.steps.map((s) => [s.line, s.command, s.outcome, Number(s.seconds).toFixed(2), s.answer]));
  return box;
}

function search(event) {
  event.preventDefault();
  const kind = document.getElementById('search-kind').value;
  const value = document.getElementById('search-value').value.trim();
  const out = document.getElementById('search-result');
  const query = new URLSearchParams();
  query.set(kind, value);
  fetch('/api/records?' + query.toString(), { cache: 'no-store' })
    .then((r) => r.json().then((body) => ({ ok: r.ok, body: body })))
    .then(({ ok, body }) => {
      if (!ok) { out.replaceChildren(el('p', 'error', body.error)); return; }
      if (!body.records.length) { out.replaceChildren(el('p', 'none', 'no record')); return; }
      out.replaceChildren(...body.records.map(recordNode));
    })
    .catch((e) => out.replaceChildren(el('p', 'error', String(e))));
}

// The export takes the latest N records, N as typed (1 to 1000).
function exportLink() {
  const n = Math.min(1000, Math.max(1, Math.floor(Number(document.getElementById('export-last').value)) || 100));
  document.getElementById('export-csv').href = '/api/records.csv?last=' + n;
}

// The clock in the header, local time: the supervisor reads the last
// update against it.
function tick() { document.getElementById('clock').textContent = clock(Date.now()); }

document.body.classList.toggle('kiosk', KIOSK);
document.getElementById('search').addEventListener('submit', search);
document.getElementById('export-last').addEventListener('input', exportLink);
exportLink();
tick();
setInterval(tick, 1000);
renderLink();
reload().then(follow);
