// The station's page, measurements: per measurement of the TV records a
// histogram of its values with its limits drawn, its statistics, and a
// warning when its Cpk is low or its mean drifts toward a limit. Every value
// from the station goes into the page as text, never as markup.
'use strict';

const MEASURE_SVG = 'http://www.w3.org/2000/svg';
const MEASURE_EVERY_MS = 10000;

function measureSvg(tag, attrs, text) {
  const node = document.createElementNS(MEASURE_SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = String(text);
  return node;
}

function measureNumber(v) { return v === null || v === undefined ? '–' : Number(v).toPrecision(4).replace(/\.?0+$/, ''); }

function measurementNode(m, threshold) {
  const box = document.createElement('div');
  box.className = 'measurement' + (m.warning ? ' warn' : '');
  box.dataset.name = m.name;
  box.dataset.cpk = m.cpk === null ? '' : m.cpk;
  const title = document.createElement('h3');
  title.textContent = m.name + ' ' + m.low + '..' + m.high + (m.unit ? ' ' + m.unit : '');
  box.appendChild(title);
  const counts = m.bins.counts;
  const width = 240, height = 90, base = 75;
  const chart = measureSvg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img', 'aria-label': m.name });
  const most = Math.max(1, ...counts);
  const slot = width / counts.length;
  counts.forEach((n, i) => {
    const h = (n / most) * (base - 10);
    const outside = i === 0 || i === counts.length - 1;
    chart.appendChild(measureSvg('rect', { class: outside ? 'bin outside' : 'bin', x: i * slot + 1, y: base - h,
                                           width: slot - 2, height: h, 'data-count': n }));
  });
  // The limits stand between the outer bins and those inside.
  for (const x of [slot, width - slot]) chart.appendChild(measureSvg('line', { class: 'limit', x1: x, x2: x, y1: 0, y2: base }));
  chart.appendChild(measureSvg('text', { x: slot, y: height - 2, 'text-anchor': 'middle' }, m.low));
  chart.appendChild(measureSvg('text', { x: width - slot, y: height - 2, 'text-anchor': 'middle' }, m.high));
  box.appendChild(chart);
  const stats = document.createElement('div');
  stats.className = 'stats';
  stats.textContent = m.count + ' values, ' + m.outside + ' outside · mean ' + measureNumber(m.mean) + ' · s ' +
                      measureNumber(m.stddev) + ' · Cpk ' + measureNumber(m.cpk) + ' (warn below ' + threshold + ')';
  box.appendChild(stats);
  if (m.warning) {
    const warning = document.createElement('div');
    warning.className = 'warning';
    warning.textContent = m.warning;
    box.appendChild(warning);
  }
  return box;
}

function loadMeasurements() {
  const box = document.getElementById('measurements');
  if (!box) return;
  fetch('/api/measurements', { cache: 'no-store' })
    .then((res) => (res.ok ? res.json() : null))
    .then((body) => {
      if (!body) { box.replaceChildren(); return; }
      const nodes = body.measurements.map((m) => measurementNode(m, body.cpk_warning));
      box.replaceChildren(...nodes);
      if (!nodes.length) box.textContent = 'no measurements yet';
    })
    .catch(() => {});
}

document.addEventListener('DOMContentLoaded', () => {
  loadMeasurements();
  setInterval(loadMeasurements, MEASURE_EVERY_MS);
});
