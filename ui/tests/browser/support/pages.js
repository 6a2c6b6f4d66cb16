// The set-up every browser test file shares: one Chromium and one page server for the file, and for
// each test a fresh context (empty local storage) with a fresh mocked channel behind it.
import { afterAll, afterEach, beforeAll, beforeEach, inject } from 'vitest';
import { launchBrowser } from './browser.js';
import { Hub } from './hub.js';
import { startServer } from './server.js';

export const kClipboard = ['clipboard-read', 'clipboard-write'];

// Registers the file's hooks. The returned object holds the current `context` and `hub`, set before
// each test; `permissions` are granted to each context and `wrapHub` may install a backend on the hub.
export function usePages({ permissions = [], wrapHub = (hub) => hub } = {}) {
  const pages = {};
  let browser, server;
  beforeAll(async () => {
    browser = await launchBrowser();
    server = await startServer({ root: inject('buildDir'), policy: inject('pageEnv').policy });
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  beforeEach(async () => {
    pages.context = await browser.newContext();
    if (permissions.length) await pages.context.grantPermissions(permissions);
    pages.hub = wrapHub(new Hub({ origin: server.origin, bridge: inject('pageEnv').bridge }));
  });
  afterEach(() => pages.context?.close());
  return pages;
}

// Local storage as the context's pages find it when they start (seeded once per context).
export async function seedStorage(context, entries) {
  await context.addInitScript((pairs) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of pairs) localStorage.setItem(key, value);
  }, Object.entries(entries));
}

// The page clock of the context's pages, at a fixed date and paused from their first script on:
// timers, animation frames, Date and performance.now move only when the test runs the clock
// (`page.clock.runFor`), so what a page shows never depends on how fast the machine is.
export const kClockStart = Date.parse('2025-06-02T07:00:00Z');

export async function pauseClock(context) {
  // A page already open would have to jump back to the fixed date.
  if (context.pages().length > 0) throw new Error('pauseClock before the first page opens');
  await context.clock.install({ time: kClockStart });
  await context.clock.pauseAt(kClockStart);
}
