import { defineConfig } from 'vitest/config';

// The built interface in Debian's Chromium, behind the program's page policy, with a mocked channel.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/support/global_setup.js'],
    testTimeout: 30000,
    hookTimeout: 60000,
    pool: 'forks',
    poolOptions: { forks: { maxForks: 3, minForks: 1 } }
  }
});
