import { defineConfig } from 'vitest/config';
import { kWaitLimitMs } from './tests/browser/support/hub.js';

// The built interface in Debian's Chromium, behind the program's page policy, with a mocked channel.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/support/global_setup.js'],
    // Only a hang reaches these: a test waits on events, and a loaded machine is slow to give them.
    testTimeout: 300000,
    hookTimeout: 300000,
    // expect.poll waits for an event as the hub does: a loaded machine must not fail it.
    expect: { poll: { timeout: kWaitLimitMs } },
    pool: 'forks',
    poolOptions: { forks: { maxForks: 3, minForks: 1 } }
  }
});
