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
