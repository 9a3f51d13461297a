// The shell's injected script (embedded in the program, run at document start of every page): defines the bridge
// object window.__QUILLET_SHELL__ over WebKit's message handler; shell/bridge/core.ts is its typed page-side face.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillet;
  if (!handlers || Object.prototype.hasOwnProperty.call(window, '__QUILLET_SHELL__')) return;
  const post = handlers.postMessage.bind(handlers);
  const listeners = new Map();

  const errorText = (err) => {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  };

  const invoke = (cmd, args) => {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (err) {
      return Promise.reject(errorText(err));
    }
    return post(text).then(
      (reply) => (typeof reply === 'string' ? JSON.parse(reply) : null),
      (err) => Promise.reject(errorText(err)),
    );
  };

  const listen = (event, handler) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
      if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
    };
  };

  // Answers how many handlers it called.
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return 0;
    const entries = Array.from(set);
    for (const entry of entries) {
      try {
        entry.handler({ event, payload });
      } catch (err) {
        setTimeout(() => {
          throw err;
        });
      }
    }
    return entries.length;
  };

  Object.defineProperty(window, '__QUILLET_SHELL__', {
    value: Object.freeze({ invoke, listen, _emit: emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
