// kyvant view at the camera's pace, run by hand (it needs a quiet machine,
// so it is no test): the simulated camera at 40 frames/s in DistAmpColor and
// XYZColor, the page in headless Chromium, and per mode the frames the page
// showed per second, the median latency from the grab to the screen, the
// frames dropped and skipped, and the tool's CPU use (Linux /proc).
//
//   node bench/view_bench.mjs --kyvant build/default/bin/kyvant [--seconds 10]
import { spawn } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) =>
    (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const seconds = Number(args.seconds || 10);
const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../tools/view/package.json'));
const { chromium } = require('playwright-core');

const ticks = () => 100;  // USER_HZ on Linux
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks();
}

async function run(mode) {
  const out = mkdtempSync(join(tmpdir(), 'kyvant-view-bench-'));
  const viewer = spawn(args.kyvant, ['view', '--out', out, '--set', `frame_mode=${mode}`,
    '--set', 'frame_rate=40'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    viewer.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.split('\n')[0]);
    });
    viewer.on('exit', () => reject(new Error('the viewer ended')));
  });
  const browser = await chromium.launch({ executablePath: process.env.HACQ_CHROMIUM ||
    '/usr/bin/chromium', args: ['--no-sandbox', '--enable-unsafe-swiftshader',
    '--use-angle=swiftshader', '--ignore-gpu-blocklist'] });
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(address);
  await page.waitForFunction(() => Number(document.body.dataset.frames) > 40, null,
    { timeout: 30000 });
  const look = () => page.evaluate(() => ({
    frames: Number(document.body.dataset.frames),
    skipped: Number(document.body.dataset.skipped),
    dropped: Number(document.body.dataset.dropped),
    latencies: [...window.kyvantView.figures.latencies],
    draw: document.body.dataset.drawMs,
  }));
  const first = await look();
  const cpu0 = cpuSeconds(viewer.pid);
  const t0 = Date.now();
  const latencies = [];
  for (let s = 0; s < seconds; s++) {
    await page.waitForTimeout(1000);
    latencies.push(...(await look()).latencies.slice(-40));
  }
  const last = await look();
  const wall = (Date.now() - t0) / 1000;
  const cores = (cpuSeconds(viewer.pid) - cpu0) / wall;
  latencies.sort((a, b) => a - b);
  const median = latencies[Math.floor(latencies.length / 2)];
  const p95 = latencies[Math.floor(latencies.length * 0.95)];
  await browser.close();
  viewer.kill('SIGINT');
  await new Promise((resolve) => viewer.on('exit', resolve));
  rmSync(out, { recursive: true, force: true });
  return { mode, fps: (last.frames - first.frames) / wall, median, p95, cores,
    dropped: last.dropped - first.dropped, skipped: last.skipped - first.skipped,
    draw: last.draw };
}

console.log('| frame mode | shown frames/s | median latency ms | 95% latency ms | tool cores | ' +
  'dropped | skipped | page draw ms (panels+cloud) |');
console.log('|---|---:|---:|---:|---:|---:|---:|---|');
for (const mode of ['DistAmpColor', 'XYZColor']) {
  const r = await run(mode);
  console.log(`| ${r.mode} | ${r.fps.toFixed(1)} | ${r.median.toFixed(1)} | ${r.p95.toFixed(1)} | ` +
    `${r.cores.toFixed(2)} | ${r.dropped} | ${r.skipped} | ${r.draw} |`);
}
