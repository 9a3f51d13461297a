// Body of an async function run in the page (the web view through bench_probe, Chromium through playwright).
// The driver puts `const SCENARIO = '...';` in front. Records requestAnimationFrame timestamps while one
// animated interaction runs, driven by script the same way in both engines, and returns the frame deltas.
const raf = () => new Promise((resolve) => requestAnimationFrame(resolve));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test, ms = 15000) => {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + test);
    await sleep(20);
  }
};
const rows = () => [...document.querySelectorAll('.row[role="listitem"]')];
const texts = () => rows().map((row) => row.querySelector('.row-text')?.textContent ?? '');
const record = () => {
  const stamps = [];
  let on = true;
  const loop = (t) => {
    stamps.push(t);
    if (on) requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  return () => {
    on = false;
    return stamps.slice(1).map((t, i) => t - stamps[i]);
  };
};

await until(() => rows().length >= 2);
await sleep(2500); // the tillet's print-out at start has ended
let stop = record();
await sleep(1000);
const idle = stop();
let check = null;

if (SCENARIO === 'crumple') {
  // Every item done first: the celebration plays and the scrunch button comes in.
  for (const box of document.querySelectorAll('.row .box[data-done="false"]')) box.click();
  await until(() => document.querySelector('button.toss'));
  await sleep(2500);
}

stop = record();
if (SCENARIO === 'reorder') {
  const before = texts();
  const row = rows()[0];
  const box = row.getBoundingClientRect();
  const x = box.left + box.width / 2;
  let y = box.top + box.height / 2;
  const pointer = (type, buttons) =>
    new PointerEvent(type, {
      bubbles: true, cancelable: true, composed: true, pointerId: 7, pointerType: 'mouse', isPrimary: true,
      button: 0, buttons, clientX: x, clientY: y,
    });
  (row.querySelector('.row-text') ?? row).dispatchEvent(pointer('pointerdown', 1));
  for (let i = 0; i < 45; ++i) { await raf(); y += 2; window.dispatchEvent(pointer('pointermove', 1)); }
  for (let i = 0; i < 20; ++i) { await raf(); y -= 1; window.dispatchEvent(pointer('pointermove', 1)); }
  for (let i = 0; i < 30; ++i) { await raf(); y += 2; window.dispatchEvent(pointer('pointermove', 1)); }
  window.dispatchEvent(pointer('pointerup', 0));
  await sleep(900);
  check = { moved: texts()[0] !== before[0] };
} else if (SCENARIO === 'fold') {
  document.querySelector('[aria-label="Fold the list away"]').click();
  await sleep(1600);
  const folded = !!document.querySelector('[aria-label="Unfold the list"]');
  document.querySelector('[aria-label="Unfold the list"]').click();
  await sleep(1800);
  check = { folded, unfolded: !!document.querySelector('[aria-label="Fold the list away"]') };
} else if (SCENARIO === 'crumple') {
  // Scrunch into a ball, then throw it (a click without a pointer throws, as the keyboard does).
  document.querySelector('button.toss').click();
  await until(() => document.querySelector('[aria-label="Throw this tillet away"]'));
  await sleep(300);
  document.querySelector('[aria-label="Throw this tillet away"]').click();
  await sleep(3500);
  check = { thrown: !document.querySelector('.row .box[data-done="true"]') };
}
const deltas = stop();
return { idle, deltas, check };
