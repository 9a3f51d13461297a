(() => {
  'use strict';
  const shell = window.__QUILLET_SHELL__;
  if (!shell) return;
  const MARKER = '[data-shell-drag-region]';
  const EXCLUDED = 'button, input, textarea, select, a[href], [contenteditable=""], [contenteditable="true"]';
  const THRESHOLD = 4;
  let armed = null;

  const inRegion = (target) => {
    if (!(target instanceof Element)) return false;
    const region = target.closest(MARKER);
    if (!region) return false;
    const control = target.closest(EXCLUDED);
    return !control || !region.contains(control);
  };

  addEventListener(
    'mousedown',
    (e) => {
      armed = null;
      if (e.button !== 0 || !inRegion(e.target)) return;
      if (e.detail === 2) {
        shell.invoke('shell:window|toggle_maximize').catch(() => {});
        return;
      }
      armed = { x: e.screenX, y: e.screenY };
    },
    true,
  );

  addEventListener(
    'mousemove',
    (e) => {
      if (!armed) return;
      if (!(e.buttons & 1)) {
        armed = null;
        return;
      }
      if (Math.abs(e.screenX - armed.x) + Math.abs(e.screenY - armed.y) >= THRESHOLD) {
        armed = null;
        shell.invoke('shell:window|start_dragging').catch(() => {});
      }
    },
    true,
  );

  addEventListener(
    'mouseup',
    () => {
      armed = null;
    },
    true,
  );
  addEventListener('blur', () => {
    armed = null;
  });
})();
