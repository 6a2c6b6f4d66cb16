// The interface's weight and speed: the compressed size of all its scripts (every route; brotli at
// the quality the program embeds them with) and the first paint of the main page in Debian's
// Chromium, served with the program's page policy and a mocked channel.
//
//   TANDREL_PAGE_ENV=<tandrel_page_env> node bench/page_metrics.js [loads]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { launchBrowser } from '../tests/browser/support/browser.js';
import { Hub } from '../tests/browser/support/hub.js';
import { readPageEnv } from '../tests/browser/support/page_env.js';
import { startServer } from '../tests/browser/support/server.js';

const buildDir = fileURLToPath(new URL('../build', import.meta.url));
const loads = Number(process.argv[2] ?? 5);

function scripts(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? scripts(path) : path.endsWith('.js') ? [path] : [];
  });
}

let raw = 0;
let compressed = 0;
for (const file of scripts(join(buildDir, '_app'))) {
  const bytes = readFileSync(file);
  raw += bytes.length;
  compressed += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}
const kib = (n) => (n / 1024).toFixed(1);
console.log(`script, all routes: ${kib(raw)} KiB, ${kib(compressed)} KiB brotli (budget 150 KiB)`);

const env = readPageEnv(buildDir);
const server = await startServer({ root: buildDir, policy: env.policy });
const browser = await launchBrowser();
const paints = [];
try {
  for (let i = 0; i < loads; i++) {
    const context = await browser.newContext();
    const hub = new Hub({ origin: server.origin, bridge: env.bridge });
    const page = await hub.open(context, '/');
    await page.locator('header.titlebar').waitFor();
    const paint = await page.evaluate(
      () =>
        new Promise((done) => {
          const find = () => performance.getEntriesByName('first-contentful-paint')[0];
          if (find()) return done(find().startTime);
          new PerformanceObserver(() => find() && done(find().startTime)).observe({ type: 'paint', buffered: true });
        })
    );
    paints.push(Math.round(paint));
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const median = [...paints].sort((a, b) => a - b)[Math.floor((paints.length - 1) / 2)];
console.log(`main page first contentful paint (ms): ${paints.join(' ')}; median ${median}`);
