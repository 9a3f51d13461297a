// The page's end-to-end flows, apart from the unit run (vite.config.ts): one Vitest project for each engine,
// chosen with --project. The flows run one after another: in WebKitGTK every flow starts a program on the one
// display and clipboard.
//
//   npx vitest run --config e2e/vitest.config.mjs --project chromium [FILE-PART] [-t NAME-PART]
//   QUILLET_AUTOMATED_PROGRAM=... npx vitest run --config e2e/vitest.config.mjs --project webkitgtk  (on a display)
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const pageFolder = fileURLToPath(new URL('..', import.meta.url));

export default defineConfig({
  root: pageFolder,
  test: {
    fileParallelism: false,
    reporters: ['verbose'],
    projects: [
      {
        extends: true,
        test: {
          name: 'chromium',
          include: ['e2e/*.e2e.mjs', 'e2e/engines/*.test.mjs'],
          testTimeout: 30000,
          globalSetup: ['e2e/engines/previewServer.mjs'],
          provide: { engine: 'chromium' },
        },
      },
      {
        extends: true,
        test: {
          name: 'webkitgtk',
          include: ['e2e/*.e2e.mjs'],
          testTimeout: 90000,
          provide: { engine: 'webkitgtk' },
        },
      },
    ],
  },
});
