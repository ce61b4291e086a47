// The viewer's page in headless Chromium (Debian's chromium, driven by
// playwright-core from tools/view's npm packages; nothing downloads a
// browser): it loads the page, waits for frames, checks the depth panel and
// the point cloud against the frame's own bytes, moves the integration-time
// slider and sees the read-back and the amplitude change, switches the frame
// mode, and saves a screenshot.
//
//   node browser_test.mjs --kyvant PROGRAM --work FOLDER --screenshot FILE.png
//
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium here).
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve as resolvePath } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) =>
    (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const chromiumPath = process.env.HACQ_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.log(`SKIPPED: no Chromium at ${chromiumPath} (Debian's chromium package, ` +
    'scripts/setup.sh installs it); the page was not tested');
  process.exit(77);
}
const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../tools/view/package.json'));
const { chromium } = require('playwright-core');

const kWait = 30000;  // every wait is bounded
let viewer = null;
let browser = null;

function fail(message) {
  throw new Error(message);
}

// kyvant view started as a person starts it; resolves with the address on
// its first line.
function startViewer(extra, environment = {}) {
  rmSync(args.work, { recursive: true, force: true });
  mkdirSync(args.work, { recursive: true });
  // Snapshots and recordings named below the folder it runs in, so the
  // screenshot shows no path of this machine.
  viewer = spawn(resolvePath(args.kyvant), ['view', '--out', '.', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'], cwd: args.work, env: { ...process.env, ...environment } });
  let errors = '';
  viewer.stderr.on('data', (d) => { errors += d; });
  viewer.errors = () => errors;
  viewer.closed = false;
  viewer.on('close', () => { viewer.closed = true; });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address within ${kWait} ms: ${errors}`)),
      kWait);
    viewer.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n');
      if (line.length > 1) { clearTimeout(timer); resolve(line[0]); }
    });
    viewer.on('exit', (code) => reject(new Error(`viewer ended (${code}): ${errors}`)));
  });
}

// Resolves with the exit code once the viewer has ended and its output is
// read to the end: 'exit' may come before the last of standard error (its
// "device closed"), 'close' only after it.
function stopViewer() {
  return new Promise((resolve) => {
    if (!viewer || viewer.closed) { resolve(viewer ? viewer.exitCode : 0); return; }
    const timer = setTimeout(() => { viewer.kill('SIGKILL'); }, kWait);
    viewer.removeAllListeners('exit');
    viewer.on('close', (code) => { clearTimeout(timer); resolve(code); });
    if (viewer.exitCode === null) viewer.kill('SIGINT');
  });
}

// In the page: the last frame's channel of a kind as numbers, computed here
// from the message bytes, not from what the page drew.
const frameFacts = () => {
  const f = window.kyvantView.lastFrame;
  if (!f) return null;
  const of = (kind) => f.channels.find((c) => c.kind === kind);
  const z = of(6), amp = of(2);
  let valid = null;
  if (z) { valid = 0; for (const v of z.data) if (v > 0) valid++; }
  let ampMean = null;
  if (amp) { let s = 0; for (const v of amp.data) s += v; ampMean = s / amp.data.length; }
  // One look at one moment: the page draws on between two evaluations.
  return { number: f.number, mode: f.mode, valid, headerPoints: f.points, ampMean,
    points: Number(document.body.dataset.points),
    drawn: window.kyvantView.cloud.geometry.drawRange.count };
};

// A server of someone else on another port of 127.0.0.1, that keeps every
// request it gets: browsers keep cookies apart by host, not by port.
function startOtherServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>another server</title><img src="/pixel.png">');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, seen, port: server.address().port }));
  });
}

// The pointer over pixel (x, y) of a channel's picture, drawn whole and
// centred in its box.
async function hoverPixel(page, kind, x, y) {
  const at = await page.evaluate(({ kind, x, y }) => {
    const c = document.querySelector(`.panel[data-kind="${kind}"] canvas.picture`);
    const r = c.getBoundingClientRect();
    const s = Math.min(r.width / c.width, r.height / c.height);
    // A whole client pixel inside the picture's pixel: the browser gives
    // the pointer's place in whole pixels.
    const inside = (start, i) => Math.min(Math.ceil(start + i * s + 0.01),
      Math.ceil(start + (i + 1) * s) - 1);
    return { x: inside(r.left + (r.width - c.width * s) / 2, x),
      y: inside(r.top + (r.height - c.height * s) / 2, y), scale: s };
  }, { kind, x, y });
  await page.mouse.move(at.x, at.y);
  const reached = await page.waitForFunction((p) => {
    const r = document.body.dataset.readout;
    const shown = r ? JSON.parse(r) : {};
    return shown.kind === p.kind && shown.x === p.x && shown.y === p.y;
  }, { kind, x, y }, { timeout: 5000 }).catch(() => null);
  if (!reached) {
    fail(`pointer on ${kind} ${x}, ${y} (${at.x}, ${at.y}) read ${await page.evaluate(
      () => document.body.dataset.readout)}`);
  }
}

// In the page: the readout against the bytes of the frame it was read
// from, each channel at the same place of the picture.
const readoutFacts = () => {
  const shown = JSON.parse(document.body.dataset.readout);
  const frame = window.kyvantView.readoutFrame;
  if (!frame || frame.number !== shown.frame) return { problem: 'the readout names another frame' };
  const pointed = frame.channels.find((c) => c.name === shown.kind);
  const fx = (shown.x + 0.5) / pointed.width, fy = (shown.y + 0.5) / pointed.height;
  for (const c of frame.channels) {
    const x = Math.floor(fx * c.width), y = Math.floor(fy * c.height);
    const i = y * c.width + x;
    const factor = c.type === 6 && c.kind === 1 ? 1000 : 1;
    const expected = c.planes === 3
      ? [c.data[i], c.data[c.width * c.height + i], c.data[2 * c.width * c.height + i]]
      : c.data[i] * factor;
    if (JSON.stringify(shown.values[c.name]) !== JSON.stringify(expected)) {
      return { problem: `${c.name}: readout ${shown.values[c.name]}, frame ${expected}` };
    }
  }
  return { values: shown.values, text: document.querySelector('#readout').innerText };
};

async function step(name, fn) {
  const start = Date.now();
  await fn();
  console.log(`ok   ${name} (${Date.now() - start} ms)`);
}

async function main() {
  const address = await startViewer(['--set', 'frame_mode=DistAmpColor']);
  browser = await chromium.launch({
    executablePath: chromiumPath,
    // WebGL in software: headless Chromium has no GPU here.
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
      '--ignore-gpu-blocklist'],
  });
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.setDefaultTimeout(kWait);

  await step('page loads and frames arrive', async () => {
    await page.goto(address);
    await page.waitForFunction(() => document.body.dataset.connected === 'true');
    if (page.url().includes('token')) fail(`the token stayed in the address: ${page.url()}`);
    await page.waitForFunction(() => Number(document.body.dataset.frames) >= 10);
    // The figures are shown four times a second, the frames as they are
    // drawn: ten frames may come before the rate has been shown once.
    const shown = await page.waitForFunction(() => Number(document.body.dataset.fps) > 0,
      null, { timeout: 5000 }).catch(() => null);
    const fps = await page.evaluate(() => document.body.dataset.fps);
    if (!shown) fail(`data-fps is ${fps} after ${await page.evaluate(() => document.body.dataset.frames)} frames`);
    const error = await page.evaluate(() => document.body.dataset.error);
    if (error !== '') fail(`data-error: ${error}`);
  });

  await step('depth panel is not blank', async () => {
    const colours = await page.evaluate(() => {
      const canvas = document.querySelector('.panel[data-kind="distance"] canvas.picture');
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      const seen = new Set();
      for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return seen.size;
    });
    if (colours < 20) fail(`the depth panel shows ${colours} colours`);
    for (const kind of ['amplitude', 'colour']) {
      if (!(await page.$(`.panel[data-kind="${kind}"]`))) fail(`no ${kind} panel`);
    }
    // No point cloud without X, Y and Z: the channels take its room.
    if (!(await page.$('#cloud[hidden]'))) fail('an empty point cloud panel for DistAmpColor');
    const width = await page.evaluate(() => {
      const c = document.querySelector('.panel[data-kind="distance"] canvas.picture');
      const r = c.getBoundingClientRect();
      return Math.min(r.width, r.height * c.width / c.height);
    });
    if (width < 500) fail(`the distance picture is ${width.toFixed(0)} pixels wide at 1920 x 1080`);
    console.log(`     distance picture ${width.toFixed(0)} pixels wide`);
  });

  await step('integration time: slider, read-back, amplitude', async () => {
    const before = await page.evaluate(frameFacts);
    const setting = page.locator('.setting[data-name="integration_time"]');
    await setting.locator('input[type=range]').fill('300');
    await page.waitForFunction(() => document.querySelector(
      '.setting[data-name="integration_time"] .readback').textContent === 'read back: 300');
    const number = await setting.locator('input[type=number]').inputValue();
    if (number !== '300') fail(`the number field shows ${number}`);
    // The frames that follow the change are darker: amplitude grows with
    // the integration time.
    const darker = await page.waitForFunction((limit) => {
      const f = window.kyvantView.lastFrame;
      const amp = f.channels.find((c) => c.kind === 2);
      let sum = 0;
      for (const v of amp.data) sum += v;
      return sum / amp.data.length < limit ? f.number : 0;
    }, before.ampMean * 0.5, { timeout: kWait }).catch(() => null);
    const after = await page.evaluate(frameFacts);
    if (!darker) fail(`amplitude ${before.ampMean} at 1500 stayed ${after.ampMean} at 300`);
    console.log(`     amplitude ${before.ampMean.toFixed(0)} at 1500, ${after.ampMean.toFixed(0)} ` +
      `at 300 (frame ${before.number} -> ${await darker.jsonValue()})`);
    // Between two steps: the module's refusal is shown, with its code.
    await setting.locator('input[type=number]').fill('350');
    await setting.locator('input[type=number]').press('Enter');
    await page.waitForFunction(() => document.querySelector(
      '.setting[data-name="integration_time"] .refusal').textContent.includes('5326'));
    // The box goes back to the value the camera runs on.
    await page.waitForFunction(() => document.querySelector(
      '.setting[data-name="integration_time"] input[type=number]').value === '300');
    // And back, so the picture below shows the whole room.
    await setting.locator('input[type=range]').fill('1500');
    await page.waitForFunction(() => document.querySelector(
      '.setting[data-name="integration_time"] .readback').textContent === 'read back: 1500');
  });

  await step('hover readout: every channel at the pixel, with its unit', async () => {
    await hoverPixel(page, 'distance', 100, 80);
    const check = await page.evaluate(readoutFacts);
    if (check.problem) fail(check.problem);
    if (!check.text.includes(' mm')) fail(`no unit in the readout: ${check.text}`);
    console.log(`     ${check.text.replace(/\n/g, ' | ')}`);
  });

  await step('top bar keeps its one line', async () => {
    const before = await page.evaluate(() => document.querySelector('header').offsetHeight);
    await page.click('#snapshot');
    await page.waitForFunction(() => document.querySelector('#outcome').textContent.length > 0);
    const after = await page.evaluate(() => {
      const h = document.querySelector('header');
      return { height: h.offsetHeight, text: document.querySelector('#outcome').textContent };
    });
    if (after.height !== before) fail(`the top bar went from ${before} to ${after.height} px`);
    if (!after.text.startsWith('snapshot: ')) fail(`snapshot said: ${after.text}`);
  });

  await step('frame mode switch to XYZColor, point cloud of the valid points', async () => {
    await page.selectOption('#mode', '11');
    await page.waitForFunction(() => document.body.dataset.mode === '11');
    await page.waitForFunction(() => Number(document.body.dataset.points) > 0);
    const facts = await page.evaluate(frameFacts);
    if (facts.valid === null || facts.valid === 0) fail('the XYZColor frame has no valid Z');
    if (facts.points !== facts.valid) fail(`cloud ${facts.points} points, frame ${facts.valid}`);
    if (facts.headerPoints !== facts.valid) fail(`server counted ${facts.headerPoints}`);
    if (facts.drawn !== facts.valid) fail(`geometry draws ${facts.drawn} points`);
    for (const kind of ['x', 'y', 'z', 'colour']) {
      if (!(await page.$(`.panel[data-kind="${kind}"]`))) fail(`no ${kind} panel`);
    }
    if (await page.$('#cloud[hidden]')) fail('no point cloud panel for XYZColor');
    await hoverPixel(page, 'z', 150, 120);
    const check = await page.evaluate(readoutFacts);
    if (check.problem) fail(check.problem);
    for (const kind of ['x', 'y', 'z']) {
      if (!(kind in check.values)) fail(`no ${kind} in the readout: ${check.text}`);
    }
    console.log(`     ${check.text.replace(/\n/g, ' | ')}`);
  });

  await step('another server on 127.0.0.1 receives no token', async () => {
    const token = new URL(address).hash.replace('#token=', '');
    if (!/^[0-9a-f]{32}$/.test(token)) fail(`no token in the address ${address}`);
    const stored = await page.evaluate(() => sessionStorage.getItem('kyvant-token'));
    if (stored !== token) fail('the page did not keep the token for its tab');
    const other = await startOtherServer();
    try {
      const url = `http://127.0.0.1:${other.port}`;
      // From the viewer's page, as any page may make requests to another
      // origin, and in a new tab of the same browser.
      await page.evaluate(async (base) => {
        await fetch(`${base}/from-fetch`, { mode: 'no-cors', credentials: 'include' });
        await new Promise((done) => {
          const img = new Image();
          img.onload = img.onerror = done;
          img.src = `${base}/from-image.png`;
        });
      }, url);
      const tab = await context.newPage();
      await tab.goto(`${url}/from-tab`);
      await tab.waitForLoadState('load');
      await tab.close();
      if (other.seen.length < 3) fail(`the other server saw ${other.seen.length} requests`);
      for (const request of other.seen) {
        const text = JSON.stringify(request);
        if (text.includes(token)) fail(`the token reached the other server: ${text}`);
      }
      console.log(`     ${other.seen.length} requests to port ${other.port}, none with the token`);
    } finally {
      other.server.close();
    }
  });

  await step('screenshot', async () => {
    await page.waitForFunction(() => Number(document.body.dataset.frames) > 40);
    // A person's view: the pointer on the scene with its readout.
    await hoverPixel(page, 'z', 200, 110);
    await page.screenshot({ path: args.screenshot });
  });

  await step('the bare address says where the address with the token is', async () => {
    const tab = await context.newPage();
    await tab.goto(new URL(address).origin + '/');
    await tab.waitForSelector('#no-token:not([hidden])');
    const text = await tab.textContent('#no-token');
    if (!text.includes('#token=')) fail(`the note says: ${text}`);
    if (!(await tab.$('main[hidden]'))) fail('the empty viewer is shown without a token');
    await tab.close();
  });

  await step('server gone is shown', async () => {
    const code = await stopViewer();
    if (code !== 0) fail(`the viewer ended with ${code}: ${viewer.errors()}`);
    if (!viewer.errors().includes('device closed')) fail(`no clean end: ${viewer.errors()}`);
    await page.waitForFunction(() => document.body.dataset.error.includes('server gone'));
  });

  await step('a stream refuses a frame mode it does not hold, as grab says', async () => {
    const streams = `${args.work}-streams`;
    rmSync(streams, { recursive: true, force: true });
    mkdirSync(streams, { recursive: true });
    const stream = join(streams, 'flags.vstr');
    const recorded = spawnSync(resolvePath(args.kyvant), ['record', '--simulated', '--mode',
      'DistAmpFlags', '--frames', '12', '--out', stream, '--quiet'], { encoding: 'utf8' });
    if (recorded.status !== 0) fail(`kyvant record: ${recorded.stderr}`);
    const second = await startViewer(['device_type=15', `velstream_filename=${stream}`]);
    const tab = await context.newPage();
    tab.on('pageerror', (e) => pageErrors.push(e.message));
    await tab.goto(second);
    await tab.waitForFunction(() => document.body.dataset.mode === '2');
    // The flags in kyvant grab's colours, the first of its list deciding.
    const legend = await tab.evaluate(() => [...document.querySelectorAll(
      '.panel[data-kind="flags"] .legend span')].map((s) => `${s.textContent}=${
      s.querySelector('i').style.background}`));
    if (!legend[0] || !legend[0].includes('saturated=rgb(230, 30, 30)')) {
      fail(`the flags legend is ${legend.join('; ')}`);
    }
    await tab.selectOption('#mode', '3');
    await tab.waitForFunction(() => document.body.dataset.error.includes(
      '(XYZ) was asked for, but the stream holds frames of frame mode 2'));
    const facts = await tab.evaluate(() => ({ selected: document.querySelector('#mode').value,
      mode: document.body.dataset.mode, error: document.body.dataset.error }));
    if (facts.selected !== '2') fail(`the selector says ${facts.selected} after the refusal`);
    console.log(`     ${facts.error}`);
    await tab.close();
    const code = await stopViewer();
    if (code !== 0) fail(`the second viewer ended with ${code}: ${viewer.errors()}`);
  });

  await step('a lost connection is shown, a recording ends whole, the frames come back', async () => {
    // Every camera loses its connection three seconds after its open and
    // never gets it back: the viewer opens it again.
    const third = await startViewer([], { KYVANT_SIMULATION: 'lose=3' });
    const tab = await context.newPage();
    tab.on('pageerror', (e) => pageErrors.push(e.message));
    await tab.goto(third);
    await tab.waitForFunction(() => document.body.dataset.camera === 'connected' &&
      document.querySelectorAll('#settings-list input').length > 0);
    const settings = () => tab.evaluate(() => [...document.querySelectorAll(
      '#settings-list input')].map((i) => `${i.id || i.name}=${i.value}`).join(' '));
    const before = await settings();
    await tab.click('#record');
    await tab.waitForFunction(() => document.querySelector('#record').textContent === 'Stop recording');
    await tab.waitForFunction(() => document.body.dataset.camera === 'lost');
    const shown = await tab.evaluate(() => document.body.dataset.error);
    if (!/connection lost at \S+/.test(shown)) fail(`the loss is shown as: ${shown}`);
    const lostAt = await tab.evaluate(() => Number(document.body.dataset.frames));
    await tab.waitForFunction(() => document.querySelector('#record').textContent === 'Record');
    const outcome = await tab.evaluate(() => document.querySelector('#outcome').textContent);
    if (!outcome.includes('the connection was lost')) fail(`the recording ended with: ${outcome}`);
    const recordings = readdirSync(args.work).filter((f) => f.endsWith('.vstr'));
    if (recordings.length !== 1) fail(`recordings: ${recordings.join(', ')}`);
    const info = spawnSync(resolvePath(args.kyvant), ['stream', 'info',
      join(args.work, recordings[0])], { encoding: 'utf8' });
    if (info.status !== 0 || !info.stdout.includes('whole        yes')) {
      fail(`the recording ended at the loss is not whole: ${info.stdout}${info.stderr}`);
    }
    await tab.waitForFunction((n) => document.body.dataset.camera === 'connected' &&
      Number(document.body.dataset.frames) > n + 5, lostAt);
    const after = await settings();
    if (after !== before) fail(`the settings changed across the loss:\n${before}\n${after}`);
    console.log(`     ${await tab.evaluate(() => document.querySelector('#outcome').textContent)}`);
    await tab.close();
    const code = await stopViewer();
    if (code !== 0) fail(`the third viewer ended with ${code}: ${viewer.errors()}`);
  });
  if (pageErrors.length) fail(`errors in the page: ${pageErrors.join('; ')}`);
}

const watchdog = setTimeout(() => { console.log('FAILED: over 240 s'); process.exit(1); }, 240000);
try {
  await main();
  console.log('passed');
  process.exitCode = 0;
} catch (e) {
  console.log(`FAILED: ${e.message}`);
  if (viewer) console.log(viewer.errors());
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await stopViewer();
  clearTimeout(watchdog);
}
