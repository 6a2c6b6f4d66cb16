// Once per run: checks the prerequisites and builds the command wrappers as a module of their own,
// so a page can import them and the tests see each wrapper's call on the wire.
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { readPageEnv } from './page_env.js';
import { kChromium } from './browser.js';

const ui = fileURLToPath(new URL('../../..', import.meta.url));

export default async function setup({ provide }) {
  const buildDir = join(ui, 'build');
  if (!existsSync(join(buildDir, 'index.html'))) throw new Error('ui/build is missing: run `npm run build` in ui/');
  if (!existsSync(kChromium)) throw new Error(`${kChromium} is missing: scripts/deps.sh installs Debian's chromium`);
  const env = readPageEnv(buildDir);

  const modules = mkdtempSync(join(tmpdir(), 'tandrel-ui-modules-'));
  await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      outDir: modules,
      emptyOutDir: true,
      minify: false,
      lib: { entry: join(ui, 'src/lib/backend/commands.js'), formats: ['es'], fileName: () => 'commands.js' }
    }
  });
  provide('buildDir', buildDir);
  provide('pageEnv', env);
  provide('modulesDir', modules);
  return () => rmSync(modules, { recursive: true, force: true });
}
