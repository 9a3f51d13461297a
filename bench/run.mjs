// Runs the benchmarks against the built program and its baseline on a private Xvfb (-noreset), each without and
// with a compositing manager (xcompmgr), and writes bench/RESULTS.md. Started by scripts/bench:
//
//   node bench/run.mjs --build DIR [--reps N] [--steady-reps N] [--before PROGRAM --before-label TEXT]
//                      [--variants shipped,never] [--out FILE] [--raw FILE] [--command TEXT]
//
// --before names a build of the program from before a change, whose cursor watcher is measured beside the
// current one's.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const root = join(here, '..');

const options = { reps: 7, 'steady-reps': 1, out: join(here, 'RESULTS.md'), command: 'scripts/bench' };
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
  paper: join(build, 'bench_paper_visible'),
  compositorReady: join(build, 'bench_compositor_ready'),
};
if (options.before) bin.before = options.before;
for (const [name, path] of Object.entries(bin)) if (!existsSync(path)) throw new Error(`missing ${name}: ${path}`);

const SETTLE_MS = 3000;
// Memory is read once the paper has been whole this long (and not before SETTLE_MS after the start).
const AFTER_PAPER_MS = 1000;
// Both engines pace frames at 60 Hz under Xvfb, which has no vertical blank of its own.
const DISPLAY_FRAME_MS = 1000 / 60;
const IDLE_MS = 10000;
// The idle readings start this long after the start: the engine's first garbage collection has run and settled
// by then (it comes some 10 to 15 s after the page loaded).
const IDLE_AFTER_MS = 20000;
// Steady use: a new tillet every STEADY_STEP_MS for STEADY_MS.
// (--steady-ms shortens it for trying the driver out.)
const STEADY_MS = Number(options['steady-ms'] ?? 60000);
const STEADY_STEP_MS = 2000;
// After a fold the paper has gone into the printer well within this (the print-in takes 560 ms).
const FOLD_SETTLE_MS = 2000;
// A minute each: by default one run per set-up and display, to keep the whole benchmark within about an hour;
// "plain always" gets one run whatever is asked.
const STEADY_REPS = Math.max(1, Number(options['steady-reps']));
const steadyReps = (variant) => (variant === 'plain always' ? 1 : STEADY_REPS);
// Rendering set-ups of the web view: as shipped; accelerated compositing off (the environment switch that
// gives WebKit's "Policy never", as the hardware-acceleration policy setting would); and compositing with the
// engine's default GL rasterisation (the engine reads "0" as off).
const ALL_VARIANTS = {
  shipped: {},
  never: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  'plain always': { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' },
};
// --variants shipped,never measures only those (a shorter run; "shipped" and "never" are the ones compared).
const VARIANTS = Object.fromEntries(
  Object.entries(ALL_VARIANTS).filter(([name]) => !options.variants || options.variants.split(',').includes(name)),
);
// The display without and with a compositing manager.
const DISPLAYS = { 'no compositor': false, xcompmgr: true };
const TITLE = 'Quillet';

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

// The compositing manager, started and stopped around the runs that want one.
let compositor = null;

async function setCompositor(on) {
  if (on && !compositor) {
    compositor = spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: xDisplay }, stdio: 'ignore' });
    execFileSync(bin.compositorReady, ['10000'], { env: { ...process.env, DISPLAY: xDisplay } });
  } else if (!on && compositor) {
    const gone = new Promise((resolve) => compositor.once('close', resolve));
    compositor.kill();
    await gone;
    compositor = null;
    // The server lets the selection go when it sees the client leave, just after the process ended.
    await sleep(200);
  }
}

// ---------- processes ----------
const scratch = mkdtempSync(join(tmpdir(), 'quillet-bench-'));
let xDisplay = null;
let xServer = null;

// `cacheOf`: the environment of an earlier run whose cache folder this run starts with (a warm start: the
// engine's and Mesa's shader caches are filled); everything else is fresh.
function freshEnv(extra = {}, cacheOf = null) {
  const home = mkdtempSync(join(scratch, 'run-'));
  const env = { ...process.env };
  // The set-up under test comes from `extra` alone, never from the driver's own environment.
  for (const key of Object.keys(env)) if (key.startsWith('WEBKIT_')) delete env[key];
  Object.assign(env, { DISPLAY: xDisplay }, extra);
  for (const [key, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_CONFIG_HOME', 'config'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[key] = join(home, dir);
    mkdirSync(env[key], { recursive: true, mode: 0o700 });
  }
  if (cacheOf) env.XDG_CACHE_HOME = cacheOf.XDG_CACHE_HOME;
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

// What the threads alive at the end spent since `before` over `ms` (a thread started meanwhile counts from
// zero); with `pid`, only the threads of that one process.
function spentSince(before, after, ms = IDLE_MS, pid = null) {
  let cpuNs = 0;
  let switches = 0;
  for (const [key, b] of after) {
    if (pid !== null && !key.startsWith(`${pid}/`)) continue;
    const a = before.get(key) ?? { cpuNs: 0, switches: 0 };
    cpuNs += b.cpuNs - a.cpuNs;
    switches += b.switches - a.switches;
  }
  return { cpuMs: cpuNs / 1e6, wakeups: switches / (ms / 1000) };
}

// CPU time (ms) of one process so far, all its threads.
function processCpuMs(pid) {
  const stat = readOr(`/proc/${pid}/stat`);
  if (!stat) return 0;
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
}
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// The engine's painting threads in the web process, by name and count (e.g. "SkiaCPUWorker ×4"): they tell
// which rasterisation the engine chose.
function paintingThreads(pid) {
  const names = {};
  for (const p of processTree(pid)) {
    if (processName(p) !== 'WebKitWebProces') continue;
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      continue;
    }
    for (const t of tasks) {
      const name = readOr(`/proc/${p}/task/${t}/comm`).trim();
      if (/^Skia/.test(name)) names[name] = (names[name] ?? 0) + 1;
    }
  }
  const text = Object.entries(names).map(([n, c]) => `${n} ×${c}`).join(', ');
  return text || 'none';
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

// ---------- saved lists ----------
function savedList(tilletItems, archived) {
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
    tillet: { ...tillet('4242', 9, false), items: tilletItems },
    celebrating: false,
    archive: Array.from({ length: archived }, (_, t) => tillet(String(1000 + t), 9, true)),
    past: [],
    folded: false,
  });
}

const openItems = (n) => {
  const at = new Date().toISOString();
  return Array.from({ length: n }, (_, i) => ({ id: `t${i}`, text: `open item number ${i} on today's tillet`, done: i % 3 === 0, createdAt: at, completedAt: i % 3 === 0 ? at : null }));
};
const savedListFullWithArchive = () => savedList(openItems(9), 60);
// Five items, none done, nothing archived: every new tillet takes all five over.
const savedListFiveOpen = () => savedList(openItems(5).map((i) => ({ ...i, done: false, completedAt: null })), 0);

function writeSavedList(env, text) {
  const folder = join(env.XDG_DATA_HOME, 'org.quillet.tillet');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'tillet.json'), text);
}

function readSavedList(env) {
  try {
    return JSON.parse(readFileSync(join(env.XDG_DATA_HOME, 'org.quillet.tillet', 'tillet.json'), 'utf8'));
  } catch {
    return null;
  }
}

// ---------- the window as a screenshot sees it ----------
// The first frame with paper (at least 3 % of the paper pixels the window settles on; the print-out's first
// step shows about 5 %) and the first with all of it (97 %), in ms after `started`.
function paperTimes(samples, started) {
  if (!samples.length) return { visible: NaN, whole: NaN, pixels: 0 };
  const settled = samples[samples.length - 1][1];
  const first = samples.find(([, n]) => n >= 0.03 * settled && n > 0);
  const whole = samples.find(([, n]) => n >= 0.97 * settled && n > 0);
  return { visible: first ? first[0] - started : NaN, whole: whole ? whole[0] - started : NaN, pixels: settled };
}

async function watchPaper(env, started) {
  const { out } = await runToEnd(bin.paper, [TITLE, '--timeout-ms', '20000'], env, 30000);
  const result = lastJsonLine(out);
  if (result.error) throw new Error(`paper watcher: ${result.error}`);
  return paperTimes(result.samples, started);
}

function windowId() {
  return xdotool('search', '--onlyvisible', '--name', `^${TITLE}$`).trim().split('\n')[0];
}

// Moves the pointer onto a transparent corner of the window, where the page switches pass-through on; true
// when the pointer then reaches the root window through the window.
async function passThroughOn() {
  const geometry = xdotool('getwindowgeometry', '--shell', windowId());
  const gx = Number(geometry.match(/X=(\d+)/)[1]);
  const gy = Number(geometry.match(/Y=(\d+)/)[1]);
  xdotool('mousemove', String(gx + 440), String(gy + 840));
  await sleep(200);
  xdotool('mousemove', String(gx + 445), String(gy + 845));
  await sleep(1000);
  const under = xdotool('getmouselocation');
  const rootId = Number(execFileSync('xwininfo', ['-root'], { env: { ...process.env, DISPLAY: xDisplay } })
    .toString().match(/Window id: (0x[0-9a-f]+)/)[1]);
  return Number(under.match(/window:(\d+)/)[1]) === rootId;
}

// ---------- benchmarks ----------
const timings = [];
async function timed(label, body) {
  const t = now();
  log(label);
  const result = await body();
  timings.push([label, (now() - t) / 1000]);
  return result;
}

// Start-up to the Paint Timing entry, through the probe (the program) and the baseline's own report.
async function firstPaint() {
  const runs = {};
  const add = (key, value) => (runs[key] ??= []).push(value);
  for (let r = 0; r < REPS; ++r) {
    for (const [display, on] of Object.entries(DISPLAYS)) {
      await setCompositor(on);
      const baseEnv = freshEnv();
      const b = await runToEnd(bin.baseline, ['--report-paint', '--exit'], baseEnv);
      add(`baseline|${display}`, lastJsonLine(b.out).fcp_epoch_ms - b.started);
      const bw = await runToEnd(bin.baseline, ['--report-paint', '--exit'], freshEnv({}, baseEnv));
      add(`baseline|${display}|warm`, lastJsonLine(bw.out).fcp_epoch_ms - bw.started);
      for (const [v, extra] of Object.entries(VARIANTS)) {
        // A cold start, then a warm one with the same cache folder.
        const cold = freshEnv(extra);
        for (const [env, key] of [[cold, `${v}|${display}`], [freshEnv(extra, cold), `${v}|${display}|warm`]]) {
          const p = await runToEnd(bin.probe, ['startup'], env);
          const reported = lastJsonLine(p.out);
          if (reported.error) throw new Error(`probe: ${reported.error}`);
          add(key, reported.fcp_epoch_ms - p.started);
        }
      }
    }
  }
  await setCompositor(false);
  return runs;
}

// One start of a real program: when the paper shows (the program only), memory once it has settled, then the
// idle cost with pass-through off and, if asked, on.
async function windowRun({ file, extra = {}, savedText = null, paper = true, idle = true, passThrough = false, env = freshEnv(extra) }) {
  if (savedText) writeSavedList(env, savedText);
  xdotool('mousemove', '1200', '1000');
  const started = now();
  const child = startLong(file, [], env);
  const result = {};
  try {
    if (paper) result.paper = await watchPaper(env, started);
    const whole = paper && Number.isFinite(result.paper.whole) ? started + result.paper.whole + AFTER_PAPER_MS : 0;
    const readyAt = Math.max(started + SETTLE_MS, whole);
    await sleep(Math.max(0, readyAt - now()));
    result.memory = memoryOf(child.pid);
    result.painting = paintingThreads(child.pid);
    result.env = env;
    if (idle || passThrough) await sleep(Math.max(0, started + IDLE_AFTER_MS - now()));
    if (idle) {
      const before = threadsOf(child.pid);
      await sleep(IDLE_MS);
      result.idleOff = spentSince(before, threadsOf(child.pid));
    }
    if (passThrough) {
      const held = await passThroughOn();
      const before = threadsOf(child.pid);
      await sleep(IDLE_MS);
      const after = threadsOf(child.pid);
      result.idleOn = { ...spentSince(before, after), passThrough: held, ui: spentSince(before, after, IDLE_MS, child.pid) };
    }
  } finally {
    await stop(child);
  }
  return result;
}

async function windowRuns() {
  const runs = {};
  const add = (key, value) => (runs[key] ??= []).push(value);
  const full = savedListFullWithArchive();
  for (let r = 0; r < REPS; ++r) {
    log(`windows, repetition ${r + 1}/${REPS}`);
    for (const [display, on] of Object.entries(DISPLAYS)) {
      await setCompositor(on);
      add(`baseline|${display}`, await windowRun({ file: bin.baseline, paper: false, idle: !on }));
      for (const [v, extra] of Object.entries(VARIANTS)) {
        const cold = await windowRun({ file: bin.program, extra, passThrough: v === 'shipped' });
        add(`${v}|${display}|first run`, cold);
        // A second start with the cache folder of the first: when the paper shows, and the memory.
        const warmEnv = freshEnv(extra, cold.env);
        add(`${v}|${display}|warm`, await windowRun({ file: bin.program, extra, idle: false, env: warmEnv }));
      }
      if (!on) add(`shipped|${display}|full tillet + 60 archived`, await windowRun({ file: bin.program, savedText: full, idle: false }));
      // The watcher's cost does not depend on the compositing manager (the shipped rows show both).
      if (bin.before && !on) add(`before|${display}`, await windowRun({ file: bin.before, idle: false, passThrough: true }));
    }
  }
  await setCompositor(false);
  return runs;
}

// A minute of use: a new tillet (Ctrl+N) every two seconds, the process tree's CPU time and memory, and the
// CPU time of the X server and the compositing manager meanwhile.
async function steadyUse(extra) {
  const env = freshEnv(extra);
  writeSavedList(env, savedListFiveOpen());
  xdotool('mousemove', '1200', '1000');
  const started = now();
  const child = startLong(bin.program, [], env);
  try {
    const paper = await watchPaper(env, started);
    await sleep(Math.max(0, started + (Number.isFinite(paper.whole) ? paper.whole : SETTLE_MS) + AFTER_PAPER_MS - now()));
    xdotool('windowfocus', '--sync', windowId());
    const archivedBefore = readSavedList(env)?.archive?.length ?? 0;
    const memory = [];
    const display = () => processCpuMs(xServer.pid) + (compositor ? processCpuMs(compositor.pid) : 0);
    const threadsBefore = threadsOf(child.pid);
    const displayBefore = display();
    const t0 = now();
    for (let i = 0; i < STEADY_MS / STEADY_STEP_MS; ++i) {
      await sleep(Math.max(0, t0 + i * STEADY_STEP_MS - now()));
      memory.push(memoryOf(child.pid));
      xdotool('key', 'ctrl+n');
    }
    await sleep(Math.max(0, t0 + STEADY_MS - now()));
    const spent = spentSince(threadsBefore, threadsOf(child.pid), STEADY_MS);
    const displayMs = display() - displayBefore;
    memory.push(memoryOf(child.pid));
    await sleep(500);
    const printed = (readSavedList(env)?.archive?.length ?? 0) - archivedBefore;
    // Then the list folds away: a window that shows the page as it is keeps no paper.
    xdotool('key', 'ctrl+shift+f');
    await sleep(FOLD_SETTLE_MS);
    const grab = lastJsonLine((await runToEnd(bin.paper, [TITLE, '--once', '1'], env, 10000)).out);
    return {
      paperLeft: (grab.samples?.[0]?.[1] ?? NaN) / paper.pixels,
      folded: readSavedList(env)?.folded === true,
      cores: spent.cpuMs / STEADY_MS,
      displayCores: displayMs / STEADY_MS,
      rssStart: memory[0].rss,
      rssEnd: memory[memory.length - 1].rss,
      rssMax: Math.max(...memory.map((m) => m.rss)),
      pssEnd: memory[memory.length - 1].pss,
      printed,
      presses: STEADY_MS / STEADY_STEP_MS,
    };
  } finally {
    await stop(child);
  }
}

async function steadyUseAll() {
  const runs = {};
  for (let r = 0; r < STEADY_REPS; ++r) {
    for (const [display, on] of Object.entries(DISPLAYS)) {
      await setCompositor(on);
      for (const [v, extra] of Object.entries(VARIANTS)) {
        if (r >= steadyReps(v)) continue;
        log(`steady use, ${v}, ${display}, run ${r + 1}/${steadyReps(v)}`);
        (runs[`${v}|${display}`] ??= []).push(await steadyUse(extra));
      }
    }
  }
  await setCompositor(false);
  return runs;
}

async function saving() {
  const folder = mkdtempSync(join(build, 'save-bench-'));
  try {
    const { out } = await runToEnd(bin.save, [folder, String(Math.max(REPS, 31))], process.env);
    return lastJsonLine(out);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const SCENARIOS = { reorder: 'reorder drag', fold: 'fold and unfold', crumple: 'crumple and throw' };
const scenarioScript = (name) => `const SCENARIO = ${JSON.stringify(name)};\n` + readFileSync(join(here, 'smoothness.js'), 'utf8');
// The same in a page kept from giving the moving paper its compositing layer (a style sheet put in by the
// script; the program has no switch for it): the print, fold and unfold as they were drawn before the layer.
const NO_LAYER_STYLE = '.paper-layer { will-change: auto !important; box-shadow: none !important; }';
const noLayerScript = (name) =>
  `{ const style = document.createElement('style'); style.textContent = ${JSON.stringify(NO_LAYER_STYLE)}; document.head.append(style); }\n` +
  scenarioScript(name);
const NO_LAYER_SCENARIOS = ['fold', 'crumple'];

// The shipped set-up in the web view, without and with the compositing manager.
async function smoothnessWebView() {
  const runs = {};
  for (const [display, on] of Object.entries(DISPLAYS)) {
    await setCompositor(on);
    runs[display] = {};
    for (const name of Object.keys(SCENARIOS)) {
      const file = join(scratch, `scenario-${name}.js`);
      writeFileSync(file, scenarioScript(name));
      runs[display][name] = [];
      (runs[`${display}|warm`] ??= {})[name] = [];
      const noLayer = NO_LAYER_SCENARIOS.includes(name) ? join(scratch, `scenario-${name}-no-layer.js`) : null;
      if (noLayer) {
        writeFileSync(noLayer, noLayerScript(name));
        (runs[`${display}|no layer`] ??= {})[name] = [];
      }
      for (let r = 0; r < REPS; ++r) {
        // A cold start, then a warm one with the same cache folder (its shaders compiled and kept).
        const cold = freshEnv();
        for (const [env, key] of [[cold, display], [freshEnv({}, cold), `${display}|warm`]]) {
          const { out } = await runToEnd(bin.probe, ['script', file], env);
          const result = lastJsonLine(out);
          if (result.error) throw new Error(`web view ${name}: ${result.error}`);
          runs[key][name].push(result);
        }
        if (noLayer) {
          const { out } = await runToEnd(bin.probe, ['script', noLayer], freshEnv());
          const result = lastJsonLine(out);
          if (result.error) throw new Error(`web view ${name} without the layer: ${result.error}`);
          runs[`${display}|no layer`][name].push(result);
        }
      }
    }
  }
  await setCompositor(false);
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

// Steady-use cores of set-up `v` against those of "never" on the same display, medians.
function neverRatio(steady, v, display) {
  const rows = steady[`${v}|${display}`];
  const never = steady[`never|${display}`];
  if (!rows?.length || !never?.length) return '–';
  return ratio(median(rows.map((r) => r.cores)), median(never.map((r) => r.cores)));
}

function partsText(runs) {
  const names = new Set(runs.flatMap((r) => Object.keys(r.memory.parts)));
  return [...names]
    .map((n) => `${n} ${fmt(median(runs.map((r) => r.memory.parts[n] ?? 0)), 0)}`)
    .join(', ');
}

const mostCommon = (values) => {
  const counts = {};
  for (const v of values) counts[v] = (counts[v] ?? 0) + 1;
  const [top] = Object.entries(counts).sort((a, b) => b[1] - a[1]);
  return Object.keys(counts).length > 1 ? `${top[0]} (${top[1]}/${values.length})` : top[0];
};

function report({ started, paint, win, steady, save, webview, chromiumRuns, size, beforeLabel }) {
  const lines = [];
  const push = (...l) => lines.push(...l);
  const displays = Object.keys(DISPLAYS);
  push(
    '# Benchmarks',
    '',
    `Date: ${started.toISOString()} · Command: \`${options.command}\` · Repetitions: ${REPS} (steady use: ${STEADY_REPS === 1 ? '1' : `${STEADY_REPS}, "plain always" 1`}) · Host: ${execFileSync('uname', ['-srm']).toString().trim()}, ${execFileSync('nproc').toString().trim()} CPUs, no GPU (Mesa llvmpipe)`,
    '',
    'Every figure is median (min–max) over the repetitions; the ratio is the median against the median of the',
    'baseline measured in the same run. The X server is a private `Xvfb -noreset` (1280x1024x24, no window',
    'manager). Every benchmark runs on it twice: with no compositing manager ("no compositor"), and with',
    '`xcompmgr` running ("xcompmgr"), as on any desktop that shows transparent windows as transparent. Every run',
    'of a program gets fresh, empty XDG data, cache and config folders ("cold"), except the second starts marked',
    '"warm", which start with the cache folder of the cold start just before them (the engine\'s and Mesa\'s',
    'shader caches filled, as for a user on every start but the first after an update). The rendering set-ups:',
    '',
    '- "shipped": the program as it is (accelerated compositing, policy "always"; where no GPU render node can be',
    '  opened, as here, the program sets `WEBKIT_SKIA_ENABLE_CPU_RENDERING=1` for itself, so the engine',
    '  rasterises on the CPU and composites with GL);',
    '- "never": the same program with `WEBKIT_DISABLE_COMPOSITING_MODE=1` (no accelerated compositing, as with the',
    '  policy "never"; this draws stale pixels wherever the page turns transparent again);',
    '- "plain always": the same program with `WEBKIT_SKIA_ENABLE_CPU_RENDERING=0` (the program keeps a value it',
    '  finds; the engine then rasterises with GL, on llvmpipe here).',
    '',
    'The "painting threads" column of the memory table shows which rasterisation each set-up got: the engine',
    'names its worker threads `SkiaCPUWorker` or `SkiaGPUWorker`. The baseline (`bench/baseline/baseline.c`) is a',
    'minimal GTK 3 + WebKitGTK window of 460 x 860 that loads a one-line page, with the engine\'s defaults.',
    '',
  );

  // At a glance
  const columns = Object.keys(VARIANTS).flatMap((v) => displays.map((d) => [v, d]));
  const med = (rows, pick, digits = 0) => (rows?.length ? fmt(median(rows.map(pick)), digits) : '–');
  const glance = [
    ['paper visible, ms after start', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.paper.visible)],
    ['paper whole, ms after start', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.paper.whole)],
    ['paper visible, warm cache, ms after start', (v, d) => med(win[`${v}|${d}|warm`], (r) => r.paper.visible)],
    ['first paint (Paint Timing), ms', (v, d) => med(paint[`${v}|${d}`], (r) => r)],
    ['first paint, warm cache, ms', (v, d) => med(paint[`${v}|${d}|warm`], (r) => r)],
    ['RSS after start, MiB', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.memory.rss)],
    ['PSS after start, MiB', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.memory.pss)],
    ['idle CPU, ms / 10 s', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.idleOff.cpuMs, 1)],
    ['idle wake-ups / s', (v, d) => med(win[`${v}|${d}|first run`], (r) => r.idleOff.wakeups)],
    ['steady use, cores', (v, d) => med(steady[`${v}|${d}`], (r) => r.cores, 2)],
    ['steady use, cores against "never"', (v, d) => neverRatio(steady, v, d)],
    ['steady use, RSS at the end, MiB', (v, d) => med(steady[`${v}|${d}`], (r) => r.rssEnd)],
    ['paper left after a fold, %', (v, d) => med(steady[`${v}|${d}`], (r) => 100 * r.paperLeft)],
    ...Object.entries(SCENARIOS).flatMap(([name, label]) => [
      [`p95 frame, ${label}, ms (cold / warm cache)`, (v, d) => (v === 'shipped' ? `${med(webview[d][name], (r) => percentile(r.deltas, 95))} / ${med(webview[`${d}|warm`][name], (r) => percentile(r.deltas, 95))}` : '–')],
      [`longest frame, ${label}, ms (cold / warm cache)`, (v, d) => (v === 'shipped' ? `${med(webview[d][name], (r) => Math.max(...r.deltas))} / ${med(webview[`${d}|warm`][name], (r) => Math.max(...r.deltas))}` : '–')],
    ]),
  ];
  push(
    '## At a glance',
    '',
    'Medians from the tables below, for the rendering set-ups measured, each without and with the compositing',
    'manager (smoothness is measured in the shipped set-up only).',
    '',
    `| | ${columns.map(([v, d]) => `${v}, ${d}`).join(' | ')} |`,
    `| --- | ${columns.map(() => '---').join(' | ')} |`,
    ...glance.map(([label, value]) => `| ${label} | ${columns.map(([v, d]) => value(v, d)).join(' | ')} |`),
    '',
  );

  // Start-up
  push(
    '## Start-up',
    '',
    'From just before the process is spawned (the driver\'s wall clock) to:',
    '',
    '- "paper visible": the first frame in which the window shows the paper, and "paper whole": the first frame',
    '  showing all of it. `bench_paper_visible` grabs the real program\'s window with `XGetImage` (what',
    '  `import -window` sees) about every 8 ms and counts the pixels of the paper\'s warm off-white in each frame',
    '  until the count has held still for 1.2 s; "visible" is the first frame with at least 3 % of that final',
    '  count (the print-out\'s first step shows about 5 %), "whole" the first with 97 %;',
    '- "first paint": the page\'s first contentful paint (`performance.timeOrigin` + the Paint Timing entry).',
    '  The program is measured as `bench_probe`: the program\'s own parts built into a test-only executable that',
    '  asks the page for that entry through the shell\'s test harness, since the shipped program reads no',
    '  option. The baseline asks its page the same way.',
    '',
    'Each cold start is followed by a warm one ("warm cache": the same cache folder, fresh data and config).',
    '',
    '| program | display | paper visible ms | paper whole ms | first paint ms | first paint ratio |',
    '| --- | --- | --- | --- | --- | --- |',
  );
  for (const display of displays) {
    const b = summary(paint[`baseline|${display}`]);
    push(`| baseline | ${display} | – | – | ${cell(b, 0)} | 1.00× |`);
    for (const v of Object.keys(VARIANTS)) {
      const w = win[`${v}|${display}|first run`];
      const fp = summary(paint[`${v}|${display}`]);
      push(`| program, ${v} | ${display} | ${cell(summary(w.map((r) => r.paper.visible)), 0)} | ${cell(summary(w.map((r) => r.paper.whole)), 0)} | ${cell(fp, 0)} | ${ratio(fp.median, b.median)} |`);
    }
    const bw = summary(paint[`baseline|${display}|warm`]);
    push(`| baseline, warm cache | ${display} | – | – | ${cell(bw, 0)} | 1.00× |`);
    for (const v of Object.keys(VARIANTS)) {
      const w = win[`${v}|${display}|warm`];
      const fp = summary(paint[`${v}|${display}|warm`]);
      push(`| program, ${v}, warm cache | ${display} | ${cell(summary(w.map((r) => r.paper.visible)), 0)} | ${cell(summary(w.map((r) => r.paper.whole)), 0)} | ${cell(fp, 0)} | ${ratio(fp.median, bw.median)} |`);
    }
  }

  // Memory
  push(
    '',
    '## Memory after start',
    '',
    'RSS (`VmRSS`) and PSS (`smaps_rollup` Pss) in MiB, summed over the process and all its descendants',
    '(the UI process, `WebKitWebProcess`, `WebKitNetworkProcess`), read 3 s after the start or 1 s after the',
    'paper showed whole, whichever is later. RSS counts shared libraries once per process; PSS shares them out',
    '(and moves with whatever else maps the same libraries on the machine at the time: quote RSS for',
    'comparisons). The full saved list is measured without the compositor only.',
    '',
    '| program | display | saved list | RSS MiB | ratio | PSS MiB | ratio | RSS by process (medians) | painting threads |',
    '| --- | --- | --- | --- | --- | --- | --- | --- | --- |',
  );
  for (const display of displays) {
    const base = win[`baseline|${display}`];
    const baseRss = summary(base.map((r) => r.memory.rss));
    const basePss = summary(base.map((r) => r.memory.pss));
    push(`| baseline | ${display} | – | ${cell(baseRss)} | 1.00× | ${cell(basePss)} | 1.00× | ${partsText(base)} | ${mostCommon(base.map((r) => r.painting))} |`);
    const keys = [
      ...Object.keys(VARIANTS).flatMap((v) => [`${v}|${display}|first run`, `${v}|${display}|warm`]),
      `shipped|${display}|full tillet + 60 archived`,
    ];
    for (const key of keys.filter((k) => win[k])) {
      const [v, , part] = key.split('|');
      const list = part === 'warm' ? 'first run, warm cache' : part;
      const rows = win[key];
      const rss = summary(rows.map((r) => r.memory.rss));
      const pss = summary(rows.map((r) => r.memory.pss));
      push(`| program, ${v} | ${display} | ${list} | ${cell(rss)} | ${ratio(rss.median, baseRss.median)} | ${cell(pss)} | ${ratio(pss.median, basePss.median)} | ${partsText(rows)} | ${mostCommon(rows.map((r) => r.painting))} |`);
    }
  }

  // Idle
  push(
    '',
    '## Idle cost over 10 s',
    '',
    `CPU time of every thread of the process tree (\`/proc/<pid>/task/<tid>/schedstat\`) over 10 s of idling from ${IDLE_AFTER_MS / 1000} s`,
    'after the start, once the engine\'s first garbage collection (some 10 to 15 s after the page loaded) has run and',
    'settled (cold start, first-run list, pointer outside the window), and the wake-ups per second (voluntary',
    'and involuntary context switches of all those threads). Pass-through on (the shipped set-up): the pointer is',
    'moved onto a transparent corner of the window, the page switches pass-through on, and the cursor watcher',
    'polls every 24 ms; "on held" counts the runs in which the pointer then reached the root window through the',
    'window. The baseline idles without a compositor only.',
    '',
    '| program | display | pass-through | CPU ms / 10 s | ratio | wake-ups / s | ratio | on held |',
    '| --- | --- | --- | --- | --- | --- | --- | --- |',
  );
  const baseIdle = win['baseline|no compositor'].map((r) => r.idleOff).filter(Boolean);
  const baseCpu = summary(baseIdle.map((r) => r.cpuMs));
  const baseWake = summary(baseIdle.map((r) => r.wakeups));
  push(`| baseline | no compositor | – | ${cell(baseCpu)} | 1.00× | ${cell(baseWake)} | 1.00× | – |`);
  for (const display of displays) {
    for (const v of Object.keys(VARIANTS)) {
      const runs = win[`${v}|${display}|first run`];
      for (const [label, pick] of [['off', 'idleOff'], ['on', 'idleOn']]) {
        const rows = runs.map((r) => r[pick]).filter(Boolean);
        if (!rows.length) continue;
        const cpu = summary(rows.map((r) => r.cpuMs));
        const wake = summary(rows.map((r) => r.wakeups));
        const held = pick === 'idleOn' ? `${rows.filter((r) => r.passThrough).length}/${rows.length}` : '–';
        push(`| program, ${v} | ${display} | ${label} | ${cell(cpu)} | ${ratio(cpu.median, baseCpu.median)} | ${cell(wake)} | ${ratio(wake.median, baseWake.median)} | ${held} |`);
      }
    }
  }

  // Cursor watcher
  push(
    '',
    '## Cursor watcher with pass-through on',
    '',
    'The 10 s with pass-through on as above (right after the 10 s with it off), for the UI process alone (its threads\' CPU time and context',
    'switches; the cursor watcher and the main loop that answers it live there) and for the whole tree.',
  );
  if (beforeLabel) {
    push(
      `"before" is the program built from ${beforeLabel}, measured in the same run and the same way; its`,
      'rendering set-up is the one of that commit.',
    );
  } else {
    push('No build from before was given (`--before`), so only the current program is shown.');
  }
  push(
    '',
    '| program | display | UI process CPU ms / 10 s | UI process wake-ups / s | tree CPU ms / 10 s | tree wake-ups / s | on held |',
    '| --- | --- | --- | --- | --- | --- | --- |',
  );
  for (const display of displays) {
    for (const [label, key] of [['before', `before|${display}`], ['now (shipped)', `shipped|${display}|first run`]]) {
      const rows = (win[key] ?? []).map((r) => r.idleOn).filter(Boolean);
      if (!rows.length) continue;
      push(`| ${label} | ${display} | ${cell(summary(rows.map((r) => r.ui.cpuMs)))} | ${cell(summary(rows.map((r) => r.ui.wakeups)))} | ${cell(summary(rows.map((r) => r.cpuMs)))} | ${cell(summary(rows.map((r) => r.wakeups)))} | ${rows.filter((r) => r.passThrough).length}/${rows.length} |`);
    }
  }

  // Steady use
  push(
    '',
    '## Steady use for a minute',
    '',
    `The real program starts with five open items; once the paper is whole it gets the focus, and every`,
    `${STEADY_STEP_MS / 1000} s for ${STEADY_MS / 1000} s it gets Ctrl+N (an X key press through XTEST), so that a new tillet prints and`,
    'takes the five items over. "cores" is the CPU time of every thread of the process tree over that time',
    'divided by it; "X + compositor" the same for the Xvfb server and xcompmgr, which put on screen what the',
    'program draws. RSS is read before each key press: "start" before the first, "end" 2 s after the last; PSS',
    `at the end. "printed" counts the tillets that reached the saved list's archive, of the ${STEADY_MS / STEADY_STEP_MS} asked for.`,
    'At the end the list is folded (Ctrl+Shift+F) and 2 s later one frame of the window is grabbed: "paper left',
    'after fold" is the paper\'s pixels in it against those of the whole paper at start, per run (0 % when the',
    'window shows the page as it is; "folded" counts the runs whose saved list says folded). A run takes a',
    'minute, and the whole benchmark has to stay within about an hour: this is the one table with fewer',
    'runs ("runs" column). "against never" is the cores against those of "never" on the same display in the',
    'same run.',
    '',
    '| program | display | runs | cores | against never | X + compositor cores | RSS MiB start | RSS MiB end | RSS MiB max | PSS MiB end | printed | paper left after fold |',
    '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |',
  );
  for (const display of displays) {
    for (const v of Object.keys(VARIANTS)) {
      const rows = steady[`${v}|${display}`] ?? [];
      if (!rows.length) continue;
      const c = (pick, digits = 1) => cell(summary(rows.map(pick)), digits);
      push(`| program, ${v} | ${display} | ${rows.length} | ${c((r) => r.cores, 2)} | ${neverRatio(steady, v, display)} | ${c((r) => r.displayCores, 2)} | ${c((r) => r.rssStart, 0)} | ${c((r) => r.rssEnd, 0)} | ${c((r) => r.rssMax, 0)} | ${c((r) => r.pssEnd, 0)} | ${rows.map((r) => `${r.printed}/${r.presses}`).join(', ')} | ${rows.map((r) => `${fmt(100 * r.paperLeft, 0)} %`).join(', ')} (folded ${rows.filter((r) => r.folded).length}/${rows.length}) |`);
    }
  }

  // Saving
  push(
    '',
    '## Saving',
    '',
    'The native time of one `save_state` (find and create the data folder, write the staging sibling, flush it,',
    'close, rename over the saved list, flush the folder) against two floors in a folder of the build directory\'s',
    'file system: writing the same bytes to a new file and flushing it, and the durable floor, the four steps',
    'written plainly (write a staging file, flush it, rename it over the file, flush the folder), so that its',
    'ratio shows what the store\'s own code costs. Typical: a tillet of five items and five archived tillets',
    '(40-character texts); large: a full tillet and 60 archived tillets of nine items, every text at the',
    '200-character limit. The three are timed in turn, repetition by repetition.',
    '',
    '| list | bytes | save_state ms | write + fsync ms | ratio | durable floor ms | ratio |',
    '| --- | --- | --- | --- | --- | --- | --- |',
  );
  for (const [name, c] of Object.entries(save)) {
    const s = summary(c.save_ms);
    const w = summary(c.write_ms);
    const f = summary(c.floor_ms);
    push(`| ${name} | ${c.bytes} | ${cell(s, 2)} | ${cell(w, 2)} | ${ratio(s.median, w.median)} | ${cell(f, 2)} | ${ratio(s.median, f.median)} |`);
  }

  // Smoothness
  push(
    '',
    '## Smoothness',
    '',
    'requestAnimationFrame deltas while one interaction runs in the shipped set-up, driven by the same page',
    'script in both engines (`bench/smoothness.js`: synthetic pointer events for the drag, button clicks for the',
    'rest). Per run the 95th percentile and the longest delta; the table gives their median (min–max) over the',
    'runs, and their ratio to the display frame interval of 16.7 ms (both engines pace frames at 60 Hz under',
    'Xvfb, which has no vertical blank of its own). "idle frame" is the median delta during one idle second',
    'before each interaction (no frames: the engine ran no animation frame in that second). "checks" counts the',
    'runs whose interaction did what it should (the row moved, the list folded and unfolded, the tillet was',
    'thrown away). The crumple-and-throw run ends with the new tillet\'s print-out. In the web view every run is',
    'a cold start followed by a warm one ("warm cache": the same cache folder), so the longest frames show what',
    'compiling the GL shaders on their first use costs. "paper without its layer" runs the fold and the crumple',
    'cold in a page that the script keeps from giving the moving paper its own compositing layer (a style sheet',
    'that overrides the layer\'s `data-moving` rule), as the print, fold and unfold were drawn before: the',
    'layer\'s effect side by side. Chromium is Debian\'s, headless, `--disable-gpu`, through playwright-core',
    '(no X window).',
    '',
    '| engine | interaction | p95 ms | longest ms | p95 / frame | longest / frame | idle frame ms | checks |',
    '| --- | --- | --- | --- | --- | --- | --- | --- |',
  );
  const webviewRows = displays.flatMap((d) => [
    [`web view, shipped, ${d}`, webview[d]],
    [`web view, shipped, ${d}, warm cache`, webview[`${d}|warm`]],
    [`web view, shipped, ${d}, paper without its layer`, webview[`${d}|no layer`]],
  ]);
  for (const [label, runs] of [...webviewRows, ['Chromium', chromiumRuns]]) {
    for (const name of Object.keys(SCENARIOS)) if (runs?.[name]) push(frameRow(label, name, runs[name]));
  }

  // Size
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
    '## This run',
    '',
    '| part | seconds |',
    '| --- | --- |',
    ...timings.map(([label, s]) => `| ${label} | ${s.toFixed(0)} |`),
    `| **all** | **${timings.reduce((n, [, s]) => n + s, 0).toFixed(0)}** |`,
    '',
  );
  return lines.join('\n');
}

// ---------- main ----------
const startedAt = new Date();
const { server, display } = await startXvfb();
xServer = server;
xDisplay = display;
try {
  // One client first, so that the server's one-time set-up is not charged to the first run.
  await runToEnd(bin.baseline, ['--report-paint', '--exit'], freshEnv());
  const results = { started: startedAt, beforeLabel: options['before-label'] ?? (bin.before ? bin.before : null) };
  const parts = [
    ['size', 'sizes', async () => sizes()],
    ['save', 'saving', saving],
    ['paint', 'start-up to first paint', firstPaint],
    ['win', 'windows: paper, memory, idle, watcher', windowRuns],
    ['steady', 'steady use', steadyUseAll],
    ['webview', 'smoothness in the web view', smoothnessWebView],
    ['chromiumRuns', 'smoothness in Chromium', smoothnessChromium],
  ];
  // --only a,b runs just those parts (by their key above) and prints their figures instead of the report.
  const only = options.only ? options.only.split(',') : null;
  for (const [key, label, body] of parts) if (!only || only.includes(key)) results[key] = await timed(label, body);
  if (options.raw) writeFileSync(options.raw, JSON.stringify(results));
  if (only) {
    console.log(JSON.stringify(results, null, 1));
  } else {
    writeFileSync(options.out, report(results));
    log(`wrote ${options.out}`);
  }
} finally {
  await setCompositor(false).catch(() => {});
  server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
