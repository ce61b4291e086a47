// kyvant view's page: frames from the WebSocket drawn per channel kind, the
// point cloud with three.js, the settings panel built from the module's
// metadata, and the live figures kept on <body> as data attributes.
import * as THREE from 'three';
import { OrbitControls } from '/assets/OrbitControls.js';

// ---- The run's token --------------------------------------------------------
// It comes in the address's fragment (#token=...), which a browser sends to
// no server; the page keeps it for this tab in sessionStorage, takes it out
// of the address bar, and sends it only to this server: in an
// Authorization header, and as a WebSocket subprotocol.

function takeToken() {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem('kyvant-token', match[1]);
    history.replaceState(null, '', location.pathname + location.search);
  }
  return sessionStorage.getItem('kyvant-token') || '';
}
const token = takeToken();

function api(path, options = {}) {
  return fetch(path, { ...options, headers: { ...(options.headers || {}),
    Authorization: `Bearer ${token}` } });
}

// ---- The frame message (see frame_message.h for the layout) ----------------

const KIND_NAMES = {
  0: 'other', 1: 'distance', 2: 'amplitude', 3: 'flags', 4: 'x', 5: 'y', 6: 'z', 7: 'colour',
  8: 'phase 0', 9: 'phase 1', 10: 'phase 2', 11: 'phase 3', 12: 'intensity', 13: 'ambient',
  14: 'balance',
};
const SAMPLE = {
  1: Uint8Array, 2: Uint16Array, 3: Int16Array, 4: Int32Array, 5: Uint32Array, 6: Float32Array,
};

function parseFrame(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 40 || view.getUint32(0, true) !== 0x3146564b) return null;
  const frame = {
    skipped: view.getUint32(4, true),
    sendTime: view.getFloat64(8, true),
    grabTime: view.getFloat64(16, true),
    number: view.getUint32(24, true),
    mode: view.getUint16(28, true) === 0xffff ? -1 : view.getUint16(28, true),
    points: view.getUint32(32, true),
    channels: [],
    buffer,
  };
  const count = view.getUint16(30, true);
  let at = 40;
  for (let c = 0; c < count; c++) {
    const kind = view.getUint8(at);
    const type = view.getUint8(at + 1);
    const planes = view.getUint16(at + 2, true);
    const width = view.getUint16(at + 4, true);
    const height = view.getUint16(at + 6, true);
    const bytes = view.getUint32(at + 8, true);
    const Type = SAMPLE[type];
    if (!Type || at + 16 + bytes > buffer.byteLength) return null;
    const data = new Type(buffer, at + 16, bytes / Type.BYTES_PER_ELEMENT);
    frame.channels.push({ kind, type, planes, width, height, data, name: KIND_NAMES[kind] });
    at += 16 + Math.ceil(bytes / 8) * 8;
  }
  return frame;
}

// ---- Colour maps ------------------------------------------------------------

// Stops of each map, from low to high; 256 entries are interpolated.
const MAPS = {
  turbo: [[48, 18, 59], [70, 107, 227], [41, 187, 236], [49, 241, 152], [164, 252, 60],
    [237, 208, 58], [251, 128, 34], [208, 47, 5], [122, 4, 3]],
  viridis: [[68, 1, 84], [71, 44, 122], [59, 81, 139], [44, 113, 142], [33, 144, 141],
    [39, 173, 129], [92, 200, 99], [170, 220, 50], [253, 231, 37]],
  inferno: [[0, 0, 4], [40, 11, 84], [101, 21, 110], [159, 42, 99], [212, 72, 66],
    [245, 125, 21], [250, 193, 39], [252, 255, 164]],
  grey: [[0, 0, 0], [255, 255, 255]],
};
const DIVERGING = [[40, 80, 200], [240, 240, 240], [200, 50, 40]];

function lut(stops) {
  const table = new Uint8Array(256 * 3);
  for (let i = 0; i < 256; i++) {
    const t = (i / 255) * (stops.length - 1);
    const k = Math.min(Math.floor(t), stops.length - 2);
    const f = t - k;
    for (let c = 0; c < 3; c++) {
      table[i * 3 + c] = Math.round(stops[k][c] * (1 - f) + stops[k + 1][c] * f);
    }
  }
  return table;
}
const LUTS = Object.fromEntries(Object.entries(MAPS).map(([name, stops]) => [name, lut(stops)]));
const DIVERGING_LUT = lut(DIVERGING);

// The flag bits of the device library and their colours.
// The flag bits' colours are kyvant grab's, sent by the server with the
// settings (/api/params): the first bit of the list that a pixel has
// decides, the entry of bit 0 colours a pixel with none of them.
let FLAGS = [];
const NO_FLAG_COLOUR = [128, 128, 128];
function flagEntry(v) {
  for (const f of FLAGS) if (f.bit === 0 || (v & f.bit)) return f;
  return null;
}

// ---- Panels -----------------------------------------------------------------

const $ = (id) => document.getElementById(id);
const body = document.body;

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'class') e.className = v; else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function drawBar(canvas, table) {
  canvas.width = 1;
  canvas.height = 256;
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(1, 256);
  for (let i = 0; i < 256; i++) {
    const j = 255 - i;
    image.data.set([table[j * 3], table[j * 3 + 1], table[j * 3 + 2], 255], i * 4);
  }
  ctx.putImageData(image, 0, 0);
}

// The unit of each kind's values (distances in metres are shown in
// millimetres like the others).
const UNITS = { 1: 'mm', 4: 'mm', 5: 'mm', 6: 'mm' };

const fmt = (v) => (Math.abs(v) >= 100 ? v.toFixed(0) : v.toPrecision(3));

// One panel per channel; rebuilt when the channels of the frames change.
class Panel {
  constructor(channel, index) {
    this.kind = channel.name;
    this.index = index;
    this.canvas = element('canvas', { class: 'picture' });
    this.ctx = this.canvas.getContext('2d');
    const caption = element('figcaption', {}, element('strong', { text: this.kind }));
    const image = element('div', { class: 'image' }, this.canvas);
    this.box = image;
    new ResizeObserver(() => this.fit()).observe(image);
    this.root = element('figure', { class: 'panel', 'data-kind': this.kind }, caption, image);
    this.canvas.addEventListener('mousemove', (event) => hoverAt(this, event));
    this.canvas.addEventListener('mouseleave', () => hoverAt(null));
    this.extra = element('div');
    this.root.append(this.extra);
    const k = channel.kind;
    // Distance and Z run from near to far: a sequential map. X and Y run
    // either side of the optical axis: a diverging map around 0.
    this.style = k === 1 || k === 6 ? 'depth' : k === 4 || k === 5 ? 'signed' : k === 3 ? 'flags'
      : k === 7 && channel.planes === 3 ? 'colour' : 'grey';
    this.unit = UNITS[k] || '';
    if (this.style === 'depth' || this.style === 'signed') {
      this.bar = element('canvas');
      this.labels = element('div', { class: 'labels' });
      image.append(element('div', { class: 'bar' }, this.bar, this.labels));
      if (this.style === 'depth') {
        this.map = element('select', { title: 'colour map' });
        for (const name of Object.keys(MAPS)) this.map.append(element('option', { text: name }));
        // Z apart from distance at a glance.
        if (k === 6) this.map.value = 'viridis';
        this.auto = element('input', { type: 'checkbox', checked: '' });
        this.min = element('input', { type: 'number', value: '0', step: '10' });
        this.max = element('input', { type: 'number', value: '5000', step: '10' });
        caption.append(this.map, element('label', { class: 'range' }, this.auto, ' auto '),
          element('label', { class: 'range' }, this.min, ' – ', this.max, ' mm'));
        this.map.addEventListener('change', () => drawBar(this.bar, LUTS[this.map.value]));
        drawBar(this.bar, LUTS[this.map.value]);
      } else {
        drawBar(this.bar, DIVERGING_LUT);
      }
    } else if (this.style === 'flags') {
      const legend = element('div', { class: 'legend' });
      for (const f of FLAGS) {
        const swatch = element('i');
        swatch.style.background = `rgb(${f.colour.join(',')})`;
        legend.append(element('span', {}, swatch,
          f.bit ? `bit ${Math.log2(f.bit)} ${f.name}` : f.name));
      }
      this.extra.append(legend);
    } else if (this.style === 'grey') {
      this.scale = element('div', { class: 'scale' });
      this.extra.append(this.scale);
    }
  }

  // The picture as large as its box allows, whole, and the colour bar as
  // tall as the picture.
  fit() {
    if (!this.canvas.width || !this.canvas.height) return;
    const barWidth = this.bar ? this.bar.parentElement.offsetWidth + 6 : 0;
    const aspect = this.canvas.width / this.canvas.height;
    const w = Math.max(0, Math.min(this.box.clientWidth - barWidth, this.box.clientHeight * aspect));
    const width = `${Math.floor(w)}px`, height = `${Math.floor(w / aspect)}px`;
    if (this.canvas.style.width === width && this.canvas.style.height === height) return;
    this.canvas.style.width = width;
    this.canvas.style.height = height;
    if (this.bar) this.bar.parentElement.style.height = height;
  }

  draw(channel) {
    const { width, height, data } = channel;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.image = this.ctx.createImageData(width, height);
      this.fit();
    }
    const out = this.image.data;
    const n = width * height;
    // Distances in metres (float) are shown in millimetres like the others.
    const factor = channel.type === 6 && channel.kind === 1 ? 1000 : 1;
    if (this.style === 'colour') {
      for (let i = 0; i < n; i++) {
        out[i * 4] = data[i];
        out[i * 4 + 1] = data[n + i];
        out[i * 4 + 2] = data[2 * n + i];
        out[i * 4 + 3] = 255;
      }
    } else if (this.style === 'flags') {
      for (let i = 0; i < n; i++) {
        const f = flagEntry(data[i]);
        const c = f ? f.colour : NO_FLAG_COLOUR;
        out[i * 4] = c[0]; out[i * 4 + 1] = c[1]; out[i * 4 + 2] = c[2]; out[i * 4 + 3] = 255;
      }
    } else {
      let lo = Infinity, hi = -Infinity;
      const valid = this.style === 'depth' ? (v) => v > 0 : () => true;
      for (let i = 0; i < n; i++) {
        const v = data[i];
        if (!valid(v) || !Number.isFinite(v)) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      lo *= factor; hi *= factor;
      if (!(hi >= lo)) { lo = 0; hi = 1; }
      // Millimetre ranges to whole centimetres: the map and its labels hold
      // still while the noise moves the extremes by a few millimetres.
      if (this.unit === 'mm') { lo = Math.floor(lo / 10) * 10; hi = Math.ceil(hi / 10) * 10; }
      let table = LUTS.grey;
      if (this.style === 'depth') {
        table = LUTS[this.map.value];
        if (this.auto.checked) {
          this.min.value = Math.round(lo);
          this.max.value = Math.round(hi);
        } else {
          lo = Number(this.min.value);
          hi = Number(this.max.value);
        }
      } else if (this.style === 'signed') {
        table = DIVERGING_LUT;
        const m = Math.max(Math.abs(lo), Math.abs(hi), 1);
        lo = -m; hi = m;
      }
      const span = hi > lo ? hi - lo : 1;
      for (let i = 0; i < n; i++) {
        const v = data[i] * factor;
        if (this.style === 'depth' && !(v > 0)) {
          out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 0;
        } else {
          const j = Math.max(0, Math.min(255, Math.round(((v - lo) / span) * 255))) * 3;
          out[i * 4] = table[j]; out[i * 4 + 1] = table[j + 1]; out[i * 4 + 2] = table[j + 2];
        }
        out[i * 4 + 3] = 255;
      }
      this.lo = lo; this.hi = hi;
      // Text only when it changes: every change costs the browser a layout.
      const labels = [`${fmt(hi)} mm`, fmt((lo + hi) / 2), `${fmt(lo)} mm`];
      if (this.labels && labels.join('|') !== this.shownLabels) {
        this.shownLabels = labels.join('|');
        this.labels.replaceChildren(...labels.map((text) => element('span', { text })));
      }
      const scale = `scale ${fmt(lo)} (black) … ${fmt(hi)} (white)`;
      if (this.scale && this.scale.textContent !== scale) this.scale.textContent = scale;
    }
    this.ctx.putImageData(this.image, 0, 0);
  }
}

// ---- The point cloud ----------------------------------------------------------

class Cloud {
  constructor(container) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: false });
    this.renderer.setPixelRatio(1);
    container.append(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x0d0f12);
    this.camera = new THREE.PerspectiveCamera(55, 1, 10, 100000);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.geometry = new THREE.BufferGeometry();
    this.capacity = 0;
    // Points of one pixel at every distance: with software WebGL a point
    // several pixels across costs its whole square on every refresh, and a
    // camera's cloud is dense enough that a pixel a point shows its surfaces.
    this.material = new THREE.PointsMaterial({ size: 1, sizeAttenuation: false,
      vertexColors: true });
    this.points = new THREE.Points(this.geometry, this.material);
    this.points.frustumCulled = false;
    this.scene.add(this.points);
    this.scene.add(new THREE.AxesHelper(300));
    this.count = 0;
    this.reset();
    new ResizeObserver(() => this.resize()).observe(container);
  }

  // From above and behind the camera, looking along its Z (the scene's -Z:
  // the camera's Y down and Z forward become three.js's Y up).
  reset() {
    this.controls.target.set(0, 0, -2500);
    this.camera.position.set(-1400, 900, 1400);
    this.controls.update();
  }

  resize() {
    const w = this.container.clientWidth, h = this.container.clientHeight;
    if (w === 0 || h === 0) return;
    this.renderer.setSize(w, h, false);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
  }

  ensure(n) {
    if (n <= this.capacity) return;
    this.capacity = n;
    this.position = new THREE.BufferAttribute(new Float32Array(n * 3), 3);
    this.colour = new THREE.BufferAttribute(new Uint8Array(n * 3), 3, true);
    this.position.setUsage(THREE.DynamicDrawUsage);
    this.colour.setUsage(THREE.DynamicDrawUsage);
    this.geometry.setAttribute('position', this.position);
    this.geometry.setAttribute('color', this.colour);
  }

  // Points in millimetres where Z > 0; colours by depth, amplitude or the
  // colour image (sampled at the same place of the picture).
  update(x, y, z, by, sources, depthPanel) {
    const n = z.width * z.height;
    this.ensure(n);
    const pos = this.position.array, col = this.colour.array;
    const table = depthPanel ? LUTS[depthPanel.map.value] : LUTS.turbo;
    let lo = Infinity, hi = -Infinity;
    for (let i = 0; i < n; i++) {
      const v = z.data[i];
      if (v > 0) { if (v < lo) lo = v; if (v > hi) hi = v; }
    }
    const amp = sources.amplitude;
    let alo = Infinity, ahi = -Infinity;
    if (by === 'amplitude' && amp) {
      for (let i = 0; i < amp.data.length; i++) {
        const v = amp.data[i]; if (v < alo) alo = v; if (v > ahi) ahi = v;
      }
    }
    const rgb = sources.colour;
    let k = 0;
    for (let i = 0; i < n; i++) {
      const zv = z.data[i];
      if (!(zv > 0)) continue;
      pos[k * 3] = x.data[i];
      pos[k * 3 + 1] = -y.data[i];
      pos[k * 3 + 2] = -zv;
      let r, g, b;
      if (by === 'colour' && rgb) {
        const px = Math.min(rgb.width - 1, Math.floor(((i % z.width) + 0.5) * rgb.width / z.width));
        const py = Math.min(rgb.height - 1,
          Math.floor((Math.floor(i / z.width) + 0.5) * rgb.height / z.height));
        const j = py * rgb.width + px, m = rgb.width * rgb.height;
        r = rgb.data[j]; g = rgb.data[m + j]; b = rgb.data[2 * m + j];
      } else if (by === 'amplitude' && amp && amp.data.length === n) {
        r = g = b = Math.round(((amp.data[i] - alo) / (ahi - alo || 1)) * 255);
      } else {
        const j = Math.round(((zv - lo) / (hi - lo || 1)) * 255) * 3;
        r = table[j]; g = table[j + 1]; b = table[j + 2];
      }
      col[k * 3] = r; col[k * 3 + 1] = g; col[k * 3 + 2] = b;
      k++;
    }
    this.count = k;
    this.geometry.setDrawRange(0, k);
    this.position.needsUpdate = true;
    this.colour.needsUpdate = true;
  }

  clear() {
    this.count = 0;
    this.geometry.setDrawRange(0, 0);
  }

  render() {
    this.controls.update();
    this.renderer.render(this.scene, this.camera);
  }
}

// ---- Figures -------------------------------------------------------------------

const figures = {
  shown: 0, drawTimes: [], latencies: [], offset: 0, bestRtt: Infinity, skipped: 0, passed: 0,
};

function median(values) {
  if (values.length === 0) return NaN;
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function showFigures() {
  const now = performance.now();
  while (figures.drawTimes.length && now - figures.drawTimes[0] > 2000) figures.drawTimes.shift();
  const t = figures.drawTimes;
  const fps = t.length > 1 ? ((t.length - 1) * 1000) / (t[t.length - 1] - t[0]) : 0;
  $('fps').textContent = `${fps.toFixed(1)} /s`;
  const latency = median(figures.latencies);
  $('latency').textContent = Number.isFinite(latency) ? `${latency.toFixed(0)} ms` : '-';
  $('skipped').textContent = String(figures.skipped + figures.passed);
  body.dataset.frames = String(figures.shown);
  body.dataset.fps = fps.toFixed(1);
  body.dataset.latency = Number.isFinite(latency) ? latency.toFixed(1) : '';
  body.dataset.skipped = String(figures.skipped + figures.passed);
}
setInterval(showFigures, 250);

// ---- Errors ----------------------------------------------------------------------

// connection: the page's own to the viewer; camera: the viewer's to the camera.
const errors = { grab: '', connection: '', camera: '', action: '' };
function showErrors() {
  const text = [errors.connection, errors.camera, errors.grab, errors.action]
    .filter(Boolean).join('\n');
  body.dataset.error = text;
  $('error').hidden = text === '';
  $('error').textContent = text;
}

function refusalText(e) {
  if (!e) return '';
  const parts = [];
  if (e.code !== undefined) parts.push(`${e.code} ${e.name}: ${e.meaning}`);
  if (e.message) parts.push(e.message);
  if (e.advertised) parts.push(`the module advertises ${e.advertised}`);
  return parts.join('\n');
}

// ---- The readout on hover ---------------------------------------------------------
// The pointer's place in a picture, as a fraction of it, so each channel is
// read at the same place of the scene (a colour image may be larger).

const hover = { panel: null, fx: 0, fy: 0, clientX: 0, clientY: 0 };

function hoverAt(panel, event) {
  hover.panel = null;
  if (panel && event) {
    const canvas = panel.canvas;
    const r = canvas.getBoundingClientRect();
    // The picture is drawn whole and centred in its box (object-fit).
    const scale = Math.min(r.width / canvas.width, r.height / canvas.height);
    const left = r.left + (r.width - canvas.width * scale) / 2;
    const top = r.top + (r.height - canvas.height * scale) / 2;
    const x = (event.clientX - left) / scale, y = (event.clientY - top) / scale;
    if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height) {
      // The centre of the pixel pointed at, so every channel is read at
      // one place whatever its size.
      Object.assign(hover, { panel, fx: (Math.floor(x) + 0.5) / canvas.width,
        fy: (Math.floor(y) + 0.5) / canvas.height,
        clientX: event.clientX, clientY: event.clientY });
    }
  }
  showReadout();
}

function flagNames(v) {
  const names = FLAGS.filter((f) => f.bit !== 0 && (v & f.bit)).map((f) => f.name);
  return names.length ? names.join(', ') : 'none';
}

// Each channel's value at the place, with its unit.
function readChannel(c, fx, fy) {
  const x = Math.min(c.width - 1, Math.floor(fx * c.width));
  const y = Math.min(c.height - 1, Math.floor(fy * c.height));
  const i = y * c.width + x;
  if (c.planes === 3) {
    const n = c.width * c.height;
    const rgb = [c.data[i], c.data[n + i], c.data[2 * n + i]];
    return { x, y, value: rgb, text: `R ${rgb[0]}, G ${rgb[1]}, B ${rgb[2]}` };
  }
  const factor = c.type === 6 && c.kind === 1 ? 1000 : 1;
  const value = c.data[i] * factor;
  const unit = UNITS[c.kind] ? ` ${UNITS[c.kind]}` : '';
  const number = Number.isInteger(value) ? String(value) : value.toFixed(1);
  if (c.kind === 3) {
    return { x, y, value, text: `0x${value.toString(16)} (${flagNames(value)})` };
  }
  const none = c.kind === 1 && value === 0 ? ' (no distance)' : '';
  return { x, y, value, text: `${number}${unit}${none}` };
}

function showReadout() {
  const frame = window.kyvantView.lastFrame;
  const box = $('readout');
  if (!hover.panel || !frame) {
    if (!box.hidden) box.hidden = true;
    body.dataset.readout = '';
    return;
  }
  const values = {};
  const rows = [];
  let where = null;
  for (const c of frame.channels) {
    const r = readChannel(c, hover.fx, hover.fy);
    values[c.name] = r.value;
    if (c.name === hover.panel.kind) where = r;
    rows.push(element('div', {}, element('span', { text: c.name }), element('b', { text: r.text })));
  }
  box.replaceChildren(element('div', { class: 'where',
    text: `${hover.panel.kind} pixel ${where.x}, ${where.y} · frame ${frame.number}` }), ...rows);
  box.hidden = false;
  // Beside the pointer, inside the window.
  const w = box.offsetWidth, h = box.offsetHeight;
  box.style.left = `${Math.min(hover.clientX + 16, window.innerWidth - w - 4)}px`;
  box.style.top = `${Math.min(hover.clientY + 16, window.innerHeight - h - 4)}px`;
  window.kyvantView.readoutFrame = frame;
  body.dataset.readout = JSON.stringify({ frame: frame.number, kind: hover.panel.kind,
    x: where.x, y: where.y, values });
}

// ---- Drawing ---------------------------------------------------------------------

const state = { panels: [], layout: '', latest: null, drawing: false, modes: [] };
// Time spent drawing, panels and cloud (moving averages, milliseconds).
const timing = { panels: 0, cloud: 0 };
const cloud = new Cloud($('cloud-view'));
window.kyvantView = { lastFrame: null, cloud, figures };

// The channels' panels share the room left of the settings (and of the
// point cloud, where the frame has X, Y and Z): as many columns as make
// each picture largest.
function layoutPanels() {
  const area = $('channels');
  const n = state.panels.length;
  if (n === 0 || area.clientWidth === 0) return;
  const aspect = state.aspect || 4 / 3;
  const gap = 12, captionHeight = 64, barWidth = 96;
  let best = { cols: 1, rows: n, size: 0 };
  for (let cols = 1; cols <= n; cols++) {
    const rows = Math.ceil(n / cols);
    const width = (area.clientWidth - gap * (cols - 1)) / cols - barWidth;
    const height = (area.clientHeight - gap * (rows - 1)) / rows - captionHeight;
    const size = Math.min(width, height * aspect);
    if (size > best.size) best = { cols, rows, size };
  }
  const columns = `repeat(${best.cols}, minmax(0, 1fr))`;
  if (area.style.gridTemplateColumns !== columns) {
    area.style.gridTemplateColumns = columns;
    area.style.gridTemplateRows = `repeat(${best.rows}, minmax(0, 1fr))`;
  }
}
new ResizeObserver(layoutPanels).observe($('channels'));

function rebuildPanels(frame) {
  const layout = frame.channels.map((c) => `${c.kind}:${c.type}:${c.planes}`).join(',');
  if (layout === state.layout) return;
  state.layout = layout;
  state.panels = frame.channels.map((c, i) => new Panel(c, i));
  $('channels').replaceChildren(...state.panels.map((p) => p.root));
  const hasXyz = [4, 5, 6].every((k) => frame.channels.some((c) => c.kind === k));
  document.querySelector('main').dataset.cloud = String(hasXyz);
  $('cloud').hidden = !hasXyz;
  const first = frame.channels[0];
  state.aspect = first && first.height > 0 ? first.width / first.height : 4 / 3;
  layoutPanels();
  hoverAt(null);
  const choice = $('cloud-colour');
  const before = choice.value;
  const has = (k) => frame.channels.some((c) => c.kind === k);
  const options = ['depth', ...(has(2) ? ['amplitude'] : []), ...(has(7) ? ['colour'] : [])];
  choice.replaceChildren(...options.map((o) => element('option', { text: o })));
  choice.value = options.includes(before) ? before : options.includes('colour') ? 'colour' : 'depth';
}

function draw() {
  state.drawing = false;
  const frame = state.latest;
  if (!frame) return;
  state.latest = null;
  ack();
  const started = performance.now();
  rebuildPanels(frame);
  frame.channels.forEach((c, i) => state.panels[i].draw(c));
  const panelsDone = performance.now();
  const by = (k) => frame.channels.find((c) => c.kind === k);
  const x = by(4), y = by(5), z = by(6);
  const depthPanel = state.panels.find((p) => p.style === 'depth');
  if (x && y && z) {
    cloud.update(x, y, z, $('cloud-colour').value, { amplitude: by(2), colour: by(7) }, depthPanel);
    cloud.render();
  } else {
    cloud.clear();
  }
  const count = `${cloud.count} points`;
  if ($('cloud-count').textContent !== count) $('cloud-count').textContent = count;
  const now = performance.now();
  timing.panels = timing.panels * 0.9 + (panelsDone - started) * 0.1;
  timing.cloud = timing.cloud * 0.9 + (now - panelsDone) * 0.1;
  body.dataset.drawMs = `${timing.panels.toFixed(1)}+${timing.cloud.toFixed(1)}`;
  figures.shown++;
  figures.drawTimes.push(now);
  figures.latencies.push(performance.timeOrigin + now + figures.offset - frame.grabTime);
  if (figures.latencies.length > 100) figures.latencies.shift();
  figures.skipped = frame.skipped;
  window.kyvantView.lastFrame = frame;
  showReadout();
  body.dataset.points = String(cloud.count);
  body.dataset.mode = String(frame.mode);
  state.frameMode = frame.mode;
  body.dataset.frameNumber = String(frame.number);
  body.dataset.frames = String(figures.shown);
  if (frame.mode >= 0 && state.modes[frame.mode] && document.activeElement !== $('mode')) {
    $('mode').value = String(frame.mode);
  }
}

// The newest frame waits for the next screen refresh; one that comes before
// it replaces the one waiting. A hidden page gets no refreshes, so a timer
// stands in for them.
function schedule() {
  if (state.drawing) return;
  state.drawing = true;
  requestAnimationFrame(draw);
  setTimeout(() => { if (state.drawing) draw(); }, 100);
}

// ---- The connection ---------------------------------------------------------------

let socket = null;
let retry = 500;

function connect() {
  const ws = new WebSocket(`ws://${location.host}/ws`, ['kyvant', `kyvant-token.${token}`]);
  ws.binaryType = 'arraybuffer';
  socket = ws;
  ws.onopen = () => {
    retry = 500;
    errors.connection = '';
    showErrors();
    body.dataset.connected = 'true';
    // At most two frames on their way: one being drawn, one arriving.
    ws.send(JSON.stringify({ type: 'flow', window: 2 }));
    ping();
  };
  ws.onmessage = (event) => {
    if (typeof event.data === 'string') { onText(JSON.parse(event.data)); return; }
    const frame = parseFrame(event.data);
    if (!frame) return;
    // A frame still waiting is passed over for the newer one.
    if (state.latest) { figures.passed++; ack(); }
    state.latest = frame;
    schedule();
  };
  ws.onclose = () => {
    body.dataset.connected = 'false';
    if (socket !== ws) return;
    socket = null;
    errors.connection = 'server gone: reconnecting…';
    showErrors();
    setTimeout(reconnect, retry);
    retry = Math.min(retry * 2, 5000);
  };
}

// Before the WebSocket, a plain request: it tells a server that is down from
// one that was restarted with a new token (403).
async function reconnect() {
  try {
    const answer = await api('/api/state');
    if (answer.status === 403) {
      errors.connection = 'the viewer was restarted and has a new token: open the address it ' +
        'printed';
      showErrors();
      setTimeout(reconnect, 5000);
      return;
    }
    await loadSettings();
    connect();
  } catch {
    setTimeout(reconnect, retry);
    retry = Math.min(retry * 2, 5000);
  }
}

function ack() {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send('{"type":"ack"}');
}

function ping() {
  if (socket && socket.readyState === WebSocket.OPEN) {
    socket.send(JSON.stringify({ type: 'ping', t: performance.timeOrigin + performance.now() }));
  }
}
setInterval(ping, 2000);

function onText(message) {
  if (message.type === 'pong') {
    const now = performance.timeOrigin + performance.now();
    const rtt = now - message.t;
    // The probe with the shortest trip says most about the clocks' offset.
    if (rtt <= figures.bestRtt * 1.5) {
      figures.bestRtt = Math.min(rtt, figures.bestRtt);
      figures.offset = message.server - (message.t + rtt / 2);
    }
    return;
  }
  if (message.type !== 'state') return;
  $('camera').textContent = message.cameraRate ? `${message.cameraRate.toFixed(1)} /s` : '-';
  $('dropped').textContent = String(message.dropped);
  body.dataset.dropped = String(message.dropped);
  body.dataset.cameraRate = String(message.cameraRate);
  if (message.modes && message.modes.length && state.modes.length === 0) {
    state.modes = message.modes;
    $('mode').replaceChildren(...message.modes.map((m, i) =>
      element('option', { value: String(i), text: `${i} ${m}` })));
    if (message.mode >= 0) $('mode').value = String(message.mode);
  }
  const e = message.error;
  errors.grab = message.failing && e
    ? `${e.kind === 'timeout' ? 'grab timeout' : e.kind === 'device lost' ? 'device lost'
      : 'grab failed'}: ${refusalText(e)}` : '';
  showCamera(message.connection);
  showErrors();
  const r = message.recording;
  const button = $('record');
  button.classList.toggle('on', r.on);
  button.textContent = r.on ? 'Stop recording' : 'Record';
  if (r.on) say(`recording ${r.file}: ${r.frames} frames`);
  else if (r.message && state.recordingShown) say(`recording: ${r.message}`);
  state.recordingShown = r.on;
}

// A lost connection to the camera, with the time it was seen; the settings
// stay as they are (the viewer gives them to the camera it opens again), and
// the frames come again when the camera is back.
function showCamera(c) {
  if (!c) return;
  const clock = (ms) => new Date(ms).toLocaleTimeString();
  body.dataset.camera = c.lost ? 'lost' : 'connected';
  body.dataset.losses = String(c.losses);
  errors.camera = c.lost
    ? `connection lost at ${clock(c.lostAt)}: the frames come again when the camera is back` +
      (c.reopens ? ` (opened again ${c.reopens} times so far)` : '')
    : '';
  if (!c.lost && c.backAt && state.cameraBack !== c.backAt) {
    say(`connection back at ${clock(c.backAt)}, lost at ${clock(c.lostAt)}`);
    state.cameraBack = c.backAt;
  }
}

// ---- Requests -------------------------------------------------------------------

// The outcome of the last action, in the top bar's one line (all of it in
// its title).
function say(text) {
  const outcome = $('outcome');
  if (outcome.textContent === text) return;
  outcome.textContent = text;
  outcome.title = text;
}

async function postJson(path, payload) {
  const answer = await api(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(payload ?? {}),
  });
  let json = {};
  try { json = await answer.json(); } catch { /* the server said nothing readable */ }
  return { status: answer.status, json };
}

$('snapshot').addEventListener('click', async () => {
  const { status, json } = await postJson('/api/snapshot');
  say(status === 200 ? `snapshot: ${json.files} files in ${json.folder}`
    : `snapshot failed: ${json.error ? json.error.message : status}`);
});

$('record').addEventListener('click', async () => {
  const on = $('record').classList.contains('on');
  const { status, json } = await postJson('/api/record', { action: on ? 'stop' : 'start' });
  if (status !== 200) {
    say(`record failed: ${json.error ? json.error.message : status}`);
  } else if (on) {
    say(json.frames > 0 ? `recorded ${json.frames} frames to ${json.file}`
      : `recording: ${json.message}`);
  }
  $('record').classList.toggle('on', status === 200 ? !on : on);
});

$('mode').addEventListener('change', () => setting('frame_mode', Number($('mode').value)));
$('cloud-reset').addEventListener('click', () => cloud.reset());

// ---- Settings ----------------------------------------------------------------------

const controls = new Map();

// Every change goes through the module; the answer is its read-back or its
// refusal. One request per setting at a time: a newer value waits for it.
async function setting(name, value) {
  const c = controls.get(name);
  if (c) {
    if (c.busy) { c.next = value; return; }
    c.busy = true;
  }
  try {
    const { status, json } = await postJson('/api/set', { name, value });
    const warning = json.warning ? `\nwarning: ${json.warning}` : '';
    if (status === 200) {
      if (json.values) for (const [n, v] of Object.entries(json.values)) showValue(n, v);
      if (c) {
        // A write-only value is in force as it was written.
        c.inForce = json.readBack && json.value ? json.value[0] : json.sent;
        c.readback.textContent = (json.readBack
          ? `read back: ${(json.value || []).join(', ')}` : `written: ${json.sent}`) + warning;
        c.refusal.textContent = '';
        c.root.dataset.state = 'ok';
      }
      errors.action = '';
    } else {
      const text = (json.error ? refusalText(json.error) || json.error.message : `HTTP ${status}`) +
        warning;
      if (c) {
        c.refusal.textContent = text;
        c.readback.textContent = '';
        c.root.dataset.state = 'refused';
      } else {
        // A refusal of the frame mode names the mode itself.
        errors.action = name === 'frame_mode' ? text : `${name}: ${text}`;
      }
      if (name === 'frame_mode') {
        // Back on the mode the frames are of.
        const mode = json.mode ?? state.frameMode;
        if (mode !== undefined && mode >= 0) $('mode').value = String(mode);
        body.dataset.modeRefused = text;
      }
      if (json.values) for (const [n, v] of Object.entries(json.values)) showValue(n, v);
      await refreshValues();
      // The box shows the value the camera runs on, not the one refused.
      if (c) restore(c);
    }
    showErrors();
  } finally {
    if (c) {
      c.busy = false;
      if (c.next !== undefined) { const v = c.next; c.next = undefined; setting(name, v); }
    }
  }
}

function restore(c) {
  if (c.inForce === undefined || c.next !== undefined) return;
  const v = c.inForce;
  if (c.slider) c.slider.value = v;
  if (c.number) c.number.value = v;
  if (c.select) c.select.value = String(v);
  c.root.dataset.value = String(v);
}

function showValue(name, value) {
  const c = controls.get(name);
  if (!c || value === null || value === undefined) return;
  const v = Array.isArray(value) ? value[0] : value;
  if (c.busy && c.next !== undefined) return;
  if (c.slider && document.activeElement !== c.slider) c.slider.value = v;
  if (c.number && document.activeElement !== c.number) c.number.value = v;
  if (c.select && document.activeElement !== c.select) c.select.value = String(v);
  if (c.shown) c.shown.textContent = Array.isArray(value) ? value.join(', ') : String(value);
  c.root.dataset.value = String(v);
  c.inForce = v;
}

async function refreshValues() {
  const answer = await api('/api/params');
  if (!answer.ok) return;
  for (const p of (await answer.json()).params) showValue(p.name, p.value);
}

function numberOf(p, text) {
  const v = Number(text);
  return p.type === 'integer' ? Math.round(v) : v;
}

function buildSetting(p) {
  const root = element('div', { class: 'setting', 'data-name': p.name, 'data-access': p.access });
  root.append(element('div', { class: 'name', text: p.name, title: p.description }));
  const row = element('div', { class: 'controls' });
  const c = { root, readback: element('div', { class: 'readback' }),
    refusal: element('div', { class: 'refusal' }) };
  const writable = p.access.includes('w');
  const command = p.name.startsWith('do_') && !p.access.includes('r');
  if (!writable) {
    c.shown = element('span', { class: 'value' });
    row.append(c.shown);
  } else if (command) {
    const button = element('button', { text: p.description || p.name });
    button.addEventListener('click', () => setting(p.name, p.values ? p.values[0] : 0));
    row.append(button);
  } else if (p.values) {
    c.select = element('select');
    for (const v of p.values) c.select.append(element('option', { text: String(v) }));
    c.select.addEventListener('change', () => {
      const v = c.select.value;
      setting(p.name, /^-?\d+$/.test(v) ? Number(v) : v);
    });
    row.append(c.select);
  } else if (p.range) {
    const { min, max, step } = p.range;
    const steps = (max - min) / (step || 1);
    if (Number.isFinite(steps) && steps > 0 && steps <= 1e6) {
      c.slider = element('input', { type: 'range', min, max, step });
      row.append(c.slider);
      let last = 0;
      c.slider.addEventListener('input', () => {
        c.number.value = c.slider.value;
        // While the slider moves, at most one change every 100 ms.
        const now = performance.now();
        if (now - last > 100) { last = now; setting(p.name, numberOf(p, c.slider.value)); }
      });
      c.slider.addEventListener('change', () => setting(p.name, numberOf(p, c.slider.value)));
    }
    c.number = element('input', { type: 'number', min, max, step });
    c.number.addEventListener('change', () => setting(p.name, numberOf(p, c.number.value)));
    row.append(c.number);
  } else {
    c.number = element('input', { type: p.type === 'string' ? 'text' : 'number' });
    c.number.addEventListener('change', () =>
      setting(p.name, p.type === 'string' ? c.number.value : numberOf(p, c.number.value)));
    row.append(c.number);
  }
  const about = [p.type, p.access, p.range ? `${p.range.min} … ${p.range.max}, step ` +
    `${p.range.step}, default ${p.range.default}` : '', p.visibility].filter(Boolean).join(' · ');
  root.append(row, element('div', { class: 'about', text: about }), c.readback, c.refusal);
  controls.set(p.name, c);
  if (p.value) showValue(p.name, p.value);
  return root;
}

async function loadSettings() {
  const answer = await api('/api/params');
  if (!answer.ok) return;
  const { params, flags } = await answer.json();
  FLAGS = flags || [];
  controls.clear();
  const list = $('settings-list');
  list.replaceChildren();
  const groups = new Map();
  for (const p of params) {
    if (p.name === 'frame_mode') continue;  // the switch in the header
    const key = `${p.visibility === 'Beginner' ? '' : 'expert:'}${p.category}`;
    if (!groups.has(key)) groups.set(key, { expert: p.visibility !== 'Beginner', items: [] });
    groups.get(key).items.push(p);
  }
  for (const [key, group] of groups) {
    const section = element('section', { class: group.expert ? 'expert-group' : '' },
      element('h3', { text: key.replace('expert:', '') + (group.expert ? ' (expert)' : '') }));
    for (const p of group.items) section.append(buildSetting(p));
    section.hidden = group.expert && !$('expert').checked;
    list.append(section);
  }
}

$('expert').addEventListener('change', () => {
  for (const s of document.querySelectorAll('.expert-group')) s.hidden = !$('expert').checked;
});

if (token) {
  loadSettings().then(connect, connect);
} else {
  // The bare address: say where the one with the token is.
  $('no-token').hidden = false;
  document.querySelector('main').hidden = true;
  body.dataset.error = 'no token';
}
