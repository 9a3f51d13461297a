// Runs the benchmarks against the built program and its baseline on a private Xvfb (-noreset) and writes
// bench/RESULTS.md. Started by scripts/bench:
//
//   node bench/run.mjs --build DIR [--reps N] [--out FILE] [--command TEXT]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const root = join(here, '..');

const options = { reps: 7, out: join(here, 'RESULTS.md'), command: 'scripts/bench' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
// --quick 1 allows fewer repetitions for trying the driver out; a real run takes at least seven.
const REPS = options.quick ? Number(options.reps) : Math.max(7, Number(options.reps));
const build = options.build;
if (!build) throw new Error('--build DIR is required');
const bin = {
  program: join(build, 'quillet', 'host', 'quillet'),
  baseline: join(build, 'bench_baseline'),
  probe: join(build, 'bench_probe'),
  save: join(build, 'bench_save'),
  sizes: join(build, 'bench_page_sizes'),
};
for (const [name, path] of Object.entries(bin)) if (!existsSync(path)) throw new Error(`missing ${name}: ${path}`);

const SETTLE_MS = 3000;
// Both engines pace frames at 60 Hz under Xvfb, which has no vertical blank of its own.
const DISPLAY_FRAME_MS = 1000 / 60;
const IDLE_MS = 10000;
// Rendering variants of the web view: as shipped, and with accelerated compositing off (the environment
// switch that gives WebKit's "Policy never", as the hardware-acceleration policy setting would).
const VARIANTS = { shipped: {}, 'compositing off': { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } };

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (...args) => console.error('[bench]', ...args);

// ---------- statistics ----------
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => {
  const s = sorted(values);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const summary = (values) => ({ median: median(values), min: Math.min(...values), max: Math.max(...values), n: values.length });
const percentile = (values, p) => {
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const fmt = (value, digits = 1) => (Number.isFinite(value) ? value.toFixed(digits) : '–');
const cell = (s, digits = 1) => `${fmt(s.median, digits)} (${fmt(s.min, digits)}–${fmt(s.max, digits)})`;
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : '–');

// ---------- the X server ----------
async function startXvfb() {
  for (let attempt = 0; attempt < 30; ++attempt) {
    const n = 200 + Math.floor(Math.random() * 700);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const server = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-ac', '-noreset'], {
      stdio: 'ignore',
    });
    for (let i = 0; i < 100; ++i) {
      await sleep(50);
      if (server.exitCode !== null) break;
      if (existsSync(`/tmp/.X11-unix/X${n}`)) return { server, display: `:${n}` };
    }
    server.kill();
  }
  throw new Error('could not start Xvfb');
}

// ---------- processes ----------
const scratch = mkdtempSync(join(tmpdir(), 'quillet-bench-'));
let xDisplay = null;

function freshEnv(extra = {}) {
  const home = mkdtempSync(join(scratch, 'run-'));
  const env = { ...process.env, DISPLAY: xDisplay, ...extra };
  for (const [key, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_CONFIG_HOME', 'config'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[key] = join(home, dir);
    mkdirSync(env[key], { recursive: true, mode: 0o700 });
  }
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Runs to the end; gives the start time (ms since 1970, taken just before the spawn) and standard output.
function runToEnd(file, args, env, timeoutMs = 120000) {
  return new Promise((resolve, reject) => {
    const started = now();
    const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ started, code, out, err });
    });
  });
}

function lastJsonLine(text) {
  const lines = text.trim().split('\n').filter((l) => l.startsWith('{') || l.startsWith('['));
  if (!lines.length) throw new Error(`no JSON in output: ${text.slice(0, 300)}`);
  return JSON.parse(lines[lines.length - 1]);
}

// The process and all its descendants.
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    all.push(p);
    queue.push(...(children.get(p) ?? []));
  }
  return all;
}

const readOr = (path, fallback = '') => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return fallback;
  }
};
const field = (text, name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm')) ?? [])[1] ?? 0);
const processName = (pid) => readOr(`/proc/${pid}/comm`).trim();

// RSS and PSS in MiB per process name and in total.
function memoryOf(pid) {
  const parts = {};
  let rss = 0;
  let pss = 0;
  for (const p of processTree(pid)) {
    const r = field(readOr(`/proc/${p}/status`), 'VmRSS') / 1024;
    const s = field(readOr(`/proc/${p}/smaps_rollup`), 'Pss') / 1024;
    rss += r;
    pss += s;
    const name = processName(p);
    parts[name] = (parts[name] ?? 0) + r;
  }
  return { rss, pss, parts };
}

// CPU time (ns, from schedstat) and context switches of every thread of the whole tree, per thread.
function threadsOf(pid) {
  const threads = new Map();
  for (const p of processTree(pid)) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      continue;
    }
    for (const t of tasks) {
      const status = readOr(`/proc/${p}/task/${t}/status`);
      threads.set(`${p}/${t}`, {
        cpuNs: Number(readOr(`/proc/${p}/task/${t}/schedstat`, '0').split(' ')[0]),
        switches: field(status, 'voluntary_ctxt_switches') + field(status, 'nonvoluntary_ctxt_switches'),
      });
    }
  }
  return threads;
}

// What the threads alive at the end spent since `before` (a thread started meanwhile counts from zero).
function spentSince(before, after) {
  let cpuNs = 0;
  let switches = 0;
  for (const [key, b] of after) {
    const a = before.get(key) ?? { cpuNs: 0, switches: 0 };
    cpuNs += b.cpuNs - a.cpuNs;
    switches += b.switches - a.switches;
  }
  return { cpuMs: cpuNs / 1e6, wakeups: switches / (IDLE_MS / 1000) };
}

function startLong(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.resume();
  child.stderr.resume();
  return child;
}

async function stop(child) {
  const tree = processTree(child.pid);
  child.kill('SIGTERM');
  await sleep(300);
  for (const p of tree) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await sleep(100);
}

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xDisplay } }).toString();

// ---------- saved lists for the memory runs ----------
function savedListFullWithArchive() {
  const at = new Date().toISOString();
  const item = (id, text, done) => ({ id, text, done, createdAt: at, completedAt: done ? at : null });
  const tillet = (id, n, done) => ({
    id,
    startedAt: at,
    celebrated: done,
    items: Array.from({ length: n }, (_, i) => item(`${id}x${i}`, `archived item ${i} of tillet ${id} with some words`, done)),
  });
  return JSON.stringify({
    version: 1,
    tillet: { ...tillet('4242', 9, false), items: Array.from({ length: 9 }, (_, i) => item(`t${i}`, `open item number ${i} on today's tillet`, i % 3 === 0)) },
    celebrating: false,
    archive: Array.from({ length: 60 }, (_, t) => tillet(String(1000 + t), 9, true)),
    past: [],
    folded: false,
  });
}

function writeSavedList(env, text) {
  const folder = join(env.XDG_DATA_HOME, 'org.quillet.tillet');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'tillet.json'), text);
}

// ---------- benchmarks ----------
async function startup() {
  log('start-up');
  const runs = { baseline: [] };
  for (const v of Object.keys(VARIANTS)) runs[v] = [];
  for (let r = 0; r < REPS; ++r) {
    const b = await runToEnd(bin.baseline, ['--report-paint', '--exit'], freshEnv());
    runs.baseline.push(lastJsonLine(b.out).fcp_epoch_ms - b.started);
    for (const [v, extra] of Object.entries(VARIANTS)) {
      const p = await runToEnd(bin.probe, ['startup'], freshEnv(extra));
      const reported = lastJsonLine(p.out);
      if (reported.error) throw new Error(`probe: ${reported.error}`);
      runs[v].push(reported.fcp_epoch_ms - p.started);
    }
  }
  return runs;
}

// Memory 3 s after start, then idle CPU over 10 s with pass-through off and (program only) on.
async function memoryAndIdle(kind, variantEnv, savedList, withPassThrough) {
  const env = freshEnv(variantEnv);
  if (savedList) writeSavedList(env, savedList);
  const file = kind === 'baseline' ? bin.baseline : bin.program;
  xdotool('mousemove', '1200', '1000');
  const child = startLong(file, [], env);
  await sleep(SETTLE_MS);
  const memory = memoryOf(child.pid);
  const result = { memory };
  if (withPassThrough !== undefined) {
    let before = threadsOf(child.pid);
    await sleep(IDLE_MS);
    result.idleOff = spentSince(before, threadsOf(child.pid));
    if (withPassThrough) {
      // Over a transparent corner of the window the page switches pass-through on; the pointer then reaches
      // the root window through it.
      const id = xdotool('search', '--onlyvisible', '--name', '^Quillet$').trim().split('\n')[0];
      const geometry = xdotool('getwindowgeometry', '--shell', id);
      const gx = Number(geometry.match(/X=(\d+)/)[1]);
      const gy = Number(geometry.match(/Y=(\d+)/)[1]);
      xdotool('mousemove', String(gx + 440), String(gy + 840));
      await sleep(200);
      xdotool('mousemove', String(gx + 445), String(gy + 845));
      await sleep(1000);
      const under = xdotool('getmouselocation');
      const rootId = Number(execFileSync('xwininfo', ['-root'], { env: { ...process.env, DISPLAY: xDisplay } })
        .toString().match(/Window id: (0x[0-9a-f]+)/)[1]);
      const passThrough = Number(under.match(/window:(\d+)/)[1]) === rootId;
      before = threadsOf(child.pid);
      await sleep(IDLE_MS);
      result.idleOn = { ...spentSince(before, threadsOf(child.pid)), passThrough };
    }
  }
  await stop(child);
  return result;
}

async function memoryAndIdleAll() {
  const runs = {};
  const add = (key, value) => (runs[key] ??= []).push(value);
  const full = savedListFullWithArchive();
  for (let r = 0; r < REPS; ++r) {
    log(`memory and idle, repetition ${r + 1}/${REPS}`);
    add('baseline', await memoryAndIdle('baseline', {}, null, false));
    for (const [v, extra] of Object.entries(VARIANTS)) {
      add(`${v}|first run`, await memoryAndIdle('program', extra, null, true));
      add(`${v}|full tillet + 60 archived`, await memoryAndIdle('program', extra, full, undefined));
    }
  }
  return runs;
}

async function saving() {
  log('saving');
  const folder = mkdtempSync(join(build, 'save-bench-'));
  try {
    const { out } = await runToEnd(bin.save, [folder, String(Math.max(REPS, 15))], process.env);
    return lastJsonLine(out);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const SCENARIOS = { reorder: 'reorder drag', fold: 'fold and unfold', crumple: 'crumple and throw' };
const scenarioScript = (name) => `const SCENARIO = ${JSON.stringify(name)};\n` + readFileSync(join(here, 'smoothness.js'), 'utf8');

async function smoothnessWebView(extra) {
  const runs = {};
  for (const name of Object.keys(SCENARIOS)) {
    const file = join(scratch, `scenario-${name}.js`);
    writeFileSync(file, scenarioScript(name));
    runs[name] = [];
    for (let r = 0; r < REPS; ++r) {
      const { out } = await runToEnd(bin.probe, ['script', file], freshEnv(extra));
      const result = lastJsonLine(out);
      if (result.error) throw new Error(`web view ${name}: ${result.error}`);
      runs[name].push(result);
    }
  }
  return runs;
}

function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.svg': 'image/svg+xml' };
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function smoothnessChromium() {
  const { chromium } = await import(join(root, 'page', 'node_modules', 'playwright-core', 'index.mjs'));
  const dist = normalize(options.dist ?? join(root, 'page', 'dist'));
  const server = await serve(dist);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const runs = {};
  try {
    for (const name of Object.keys(SCENARIOS)) {
      runs[name] = [];
      for (let r = 0; r < REPS; ++r) {
        const browser = await chromium.launch({
          executablePath: '/usr/bin/chromium',
          args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
        });
        try {
          const page = await (await browser.newContext({ viewport: { width: 460, height: 860 } })).newPage();
          await page.goto(url);
          runs[name].push(await page.evaluate(`(async () => {\n${scenarioScript(name)}\n})()`));
        } finally {
          await browser.close();
        }
      }
    }
  } finally {
    server.close();
  }
  return runs;
}

function sizes() {
  const files = JSON.parse(execFileSync(bin.sizes).toString());
  const stripped = join(scratch, 'quillet.stripped');
  execFileSync('strip', ['-o', stripped, bin.program]);
  return { files, executable: statSync(bin.program).size, stripped: statSync(stripped).size };
}

// ---------- report ----------
function frameRow(engine, scenario, results) {
  const p95 = results.map((r) => percentile(r.deltas, 95));
  const max = results.map((r) => Math.max(...r.deltas));
  const idle = results.filter((r) => r.idle.length > 0).map((r) => median(r.idle));
  const idleText = idle.length ? fmt(median(idle)) : 'no frames';
  const checks = results.filter((r) => Object.values(r.check ?? {}).every(Boolean)).length;
  return `| ${engine} | ${SCENARIOS[scenario]} | ${cell(summary(p95))} | ${cell(summary(max))} | ${ratio(median(p95), DISPLAY_FRAME_MS)} | ${ratio(median(max), DISPLAY_FRAME_MS)} | ${idleText} | ${checks}/${results.length} |`;
}

function report({ started, start, mem, save, webview, chromiumRuns, size }) {
  const lines = [];
  const push = (...l) => lines.push(...l);
  push(
    '# Benchmarks',
    '',
    `Date: ${started.toISOString()} · Command: \`${options.command}\` · Repetitions: ${REPS} · Host: ${execFileSync('uname', ['-srm']).toString().trim()}, ${execFileSync('nproc').toString().trim()} CPUs`,
    '',
    'Every figure is median (min–max) over the repetitions; the ratio is the median against the median of the',
    'baseline measured in the same run. The X server is a private `Xvfb -noreset` (1280x1024x24, no window',
    'manager, no compositor); every run of a program gets fresh, empty XDG data, cache and config folders.',
    '"shipped" is the web view as the shell configures it; "compositing off" is the same program with',
    '`WEBKIT_DISABLE_COMPOSITING_MODE=1` in its environment (WebKit then renders without GL, as with the',
    'hardware-acceleration policy "never"). The baseline (`bench/baseline/baseline.c`) is a minimal GTK 3 +',
    'WebKitGTK window of 460 x 860 that loads a one-line page.',
    '',
  );

  const b = summary(start.baseline);
  push(
    '## Start-up to the first painted frame',
    '',
    'From just before the process is spawned (the driver\'s wall clock) to the page\'s first contentful paint',
    '(`performance.timeOrigin` + the `first-contentful-paint` entry of the Paint Timing API, which WebKitGTK',
    'reports for the frame that first shows the page\'s content). The program is measured as `bench_probe`:',
    'the program\'s own parts (packed page, application context, click-through state, command dispatcher) built',
    'into a test-only executable that asks the page for that entry through the shell\'s test harness, since the',
    'shipped program reads no option. The baseline asks its page the same way.',
    '',
    '| program | ms to first paint | ratio |',
    '| --- | --- | --- |',
    `| baseline | ${cell(b, 0)} | 1.00× |`,
  );
  for (const v of Object.keys(VARIANTS)) push(`| program, ${v} | ${cell(summary(start[v]), 0)} | ${ratio(median(start[v]), b.median)} |`);

  const base = mem.baseline;
  const baseRss = summary(base.map((r) => r.memory.rss));
  const basePss = summary(base.map((r) => r.memory.pss));
  push(
    '',
    '## Memory 3 s after start',
    '',
    'RSS (`VmRSS`) and PSS (`smaps_rollup` Pss) in MiB, summed over the process and all its descendants',
    '(the UI process, `WebKitWebProcess`, `WebKitNetworkProcess`). RSS counts shared libraries once per',
    'process; PSS shares them out.',
    '',
    '| program | saved list | RSS MiB | ratio | PSS MiB | ratio | RSS by process (medians) |',
    '| --- | --- | --- | --- | --- | --- | --- |',
    `| baseline | – | ${cell(baseRss)} | 1.00× | ${cell(basePss)} | 1.00× | ${partsText(base)} |`,
  );
  for (const key of Object.keys(mem).filter((k) => k !== 'baseline')) {
    const [v, list] = key.split('|');
    const rss = summary(mem[key].map((r) => r.memory.rss));
    const pss = summary(mem[key].map((r) => r.memory.pss));
    push(`| program, ${v} | ${list} | ${cell(rss)} | ${ratio(rss.median, baseRss.median)} | ${cell(pss)} | ${ratio(pss.median, basePss.median)} | ${partsText(mem[key])} |`);
  }

  push(
    '',
    '## Idle cost over 10 s',
    '',
    'CPU time of every thread of the process tree (`/proc/<pid>/task/<tid>/schedstat`) over 10 s of idling, from',
    '3 s after start (first-run list, pointer outside the window), and the wake-ups per second (voluntary and',
    'involuntary context switches of all those threads). Pass-through on: the pointer is moved onto a transparent',
    'corner of the window, the page switches pass-through on, and the cursor watcher polls every 24 ms; "on held"',
    'counts the runs in which the pointer then reached the root window through the window (pass-through on).',
    '',
    '| program | pass-through | CPU ms / 10 s | ratio | wake-ups / s | ratio | on held |',
    '| --- | --- | --- | --- | --- | --- | --- |',
  );
  const baseIdle = mem.baseline.map((r) => r.idleOff).filter(Boolean);
  let baseCpu = null;
  let baseWake = null;
  if (baseIdle.length) {
    baseCpu = summary(baseIdle.map((r) => r.cpuMs));
    baseWake = summary(baseIdle.map((r) => r.wakeups));
    push(`| baseline | – | ${cell(baseCpu)} | 1.00× | ${cell(baseWake)} | 1.00× | – |`);
  }
  for (const v of Object.keys(VARIANTS)) {
    const runs = mem[`${v}|first run`];
    for (const [label, pick] of [['off', 'idleOff'], ['on', 'idleOn']]) {
      const rows = runs.map((r) => r[pick]).filter(Boolean);
      const cpu = summary(rows.map((r) => r.cpuMs));
      const wake = summary(rows.map((r) => r.wakeups));
      const held = pick === 'idleOn' ? `${rows.filter((r) => r.passThrough).length}/${rows.length}` : '–';
      push(`| program, ${v} | ${label} | ${cell(cpu)} | ${baseCpu ? ratio(cpu.median, baseCpu.median) : '–'} | ${cell(wake)} | ${baseWake ? ratio(wake.median, baseWake.median) : '–'} | ${held} |`);
    }
  }

  push(
    '',
    '## Saving',
    '',
    'The native time of one `save_state` (write the staging sibling, flush it, close, rename over the saved',
    'list, flush the folder) against writing the same bytes to a new file and flushing it, in a folder of the',
    'build directory\'s file system. Typical: a tillet of five items and five archived tillets (40-character',
    'texts); large: a full tillet and 60 archived tillets of nine items, every text at the 200-character limit.',
    '',
    '| list | bytes | save_state ms | write + fsync ms | ratio |',
    '| --- | --- | --- | --- | --- |',
  );
  for (const [name, c] of Object.entries(save)) {
    const s = summary(c.save_ms);
    const w = summary(c.write_ms);
    push(`| ${name} | ${c.bytes} | ${cell(s, 2)} | ${cell(w, 2)} | ${ratio(s.median, w.median)} |`);
  }

  push(
    '',
    '## Smoothness',
    '',
    'requestAnimationFrame deltas while one interaction runs, driven by the same page script in both engines',
    '(`bench/smoothness.js`: synthetic pointer events for the drag, button clicks for the rest). Per run the 95th',
    'percentile and the longest delta; the table gives their median (min–max) over the runs, and their ratio to',
    'the display frame interval of 16.7 ms (both engines pace frames at 60 Hz under Xvfb, which has no vertical',
    'blank of its own). "idle frame" is the median delta during one idle second before each interaction (no',
    'frames: the engine ran no animation frame in that second). "checks" counts the runs whose interaction',
    'did what it should (the row moved, the list folded and unfolded, the tillet was thrown away). Chromium is',
    'Debian\'s, headless, `--disable-gpu`, through playwright-core.',
    '',
    '| engine | interaction | p95 ms | longest ms | p95 / frame | longest / frame | idle frame ms | checks |',
    '| --- | --- | --- | --- | --- | --- | --- | --- |',
  );
  for (const [label, runs] of [...Object.entries(webview).map(([v, r]) => [`web view, ${v}`, r]), ['Chromium', chromiumRuns]]) {
    for (const name of Object.keys(SCENARIOS)) push(frameRow(label, name, runs[name]));
  }

  const stored = size.files.reduce((n, f) => n + f.stored, 0);
  const unpacked = size.files.reduce((n, f) => n + f.unpacked, 0);
  push(
    '',
    '## Size',
    '',
    'The packed page files as the program stores them (Brotli) and unpacked, from the packed table itself, and',
    'the executable (as built, RelWithDebInfo, and stripped).',
    '',
    '| file | stored bytes | unpacked bytes | stored / unpacked |',
    '| --- | --- | --- | --- |',
    ...size.files.map((f) => `| \`${f.path}\` | ${f.stored} | ${f.unpacked} | ${(f.stored / f.unpacked).toFixed(2)} |`),
    `| **all ${size.files.length} files** | **${stored}** | **${unpacked}** | **${(stored / unpacked).toFixed(2)}** |`,
    '',
    `Executable \`quillet\`: ${size.executable} bytes as built, ${size.stripped} bytes stripped.`,
    '',
  );
  return lines.join('\n');
}

function partsText(runs) {
  const names = new Set(runs.flatMap((r) => Object.keys(r.memory.parts)));
  return [...names]
    .map((n) => `${n} ${fmt(median(runs.map((r) => r.memory.parts[n] ?? 0)), 0)}`)
    .join(', ');
}

// ---------- main ----------
const startedAt = new Date();
const { server, display } = await startXvfb();
xDisplay = display;
try {
  // One client first, so that the server's one-time set-up is not charged to the first run.
  await runToEnd(bin.baseline, ['--report-paint', '--exit'], freshEnv());
  const results = { started: startedAt };
  results.size = sizes();
  results.save = await saving();
  results.start = await startup();
  results.mem = await memoryAndIdleAll();
  results.webview = {};
  for (const [v, extra] of Object.entries(VARIANTS)) {
    log(`smoothness in the web view, ${v}`);
    results.webview[v] = await smoothnessWebView(extra);
  }
  log('smoothness in Chromium');
  results.chromiumRuns = await smoothnessChromium();
  writeFileSync(join(scratch, 'raw.json'), JSON.stringify(results));
  writeFileSync(options.out, report(results));
  log(`wrote ${options.out}`);
} finally {
  server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
