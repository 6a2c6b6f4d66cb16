import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Stores, formatting and the other pure logic, in Node.
export default defineConfig({
  resolve: { alias: { $lib: fileURLToPath(new URL('./src/lib', import.meta.url)) } },
  test: { include: ['src/**/*.test.js'], environment: 'node' }
});
