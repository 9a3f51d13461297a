// Vitest's global set-up of the Chromium run: the built page (dist/) served by Vite's preview server on the
// loopback, its address provided to the tests as `baseUrl`. The page's own Vite configuration is not read: only
// the built files are served.
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { preview } from 'vite';

const pageFolder = fileURLToPath(new URL('../..', import.meta.url));

export default async function servePage(project) {
  await stat(join(pageFolder, 'dist', 'index.html')).catch(() => {
    throw new Error('dist/index.html is missing; run npm run build first');
  });
  const server = await preview({
    root: pageFolder,
    configFile: false,
    logLevel: 'warn',
    build: { outDir: 'dist' },
    preview: { host: '127.0.0.1', port: 0, strictPort: true, open: false },
  });
  project.provide('baseUrl', new URL(server.resolvedUrls.local[0]).origin);
  return () => server.close();
}
