import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Unit tests judge local calendar days; they run in a zone with daylight-saving changes.
process.env.TZ = 'Europe/Berlin';

const shellFolder = fileURLToPath(new URL('../shell', import.meta.url));

// Every output file is named <name>-<8-character hash>.<ext> under assets/; the shell's bridge
// modules are reached only through dynamic import(), so each stays a chunk of its own.
const output = {
  entryFileNames: 'assets/[name]-[hash:8].js',
  chunkFileNames: 'assets/[name]-[hash:8].js',
  assetFileNames: 'assets/[name]-[hash:8][extname]',
};

export default defineConfig({
  base: './',
  plugins: [react()],
  resolve: { alias: { '@shell': shellFolder } },
  server: { fs: { allow: ['.', shellFolder] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    rolldownOptions: { output },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    passWithNoTests: true,
  },
});
