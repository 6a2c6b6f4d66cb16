// What the window layer puts around the program's pages, as the program itself computes it: the
// security policy header of index.html and the bridge script of each window (tandrel_page_env,
// built with the program; TANDREL_PAGE_ENV names it).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';

export function readPageEnv(buildDir) {
  const tool = process.env.TANDREL_PAGE_ENV;
  if (!tool || !existsSync(tool)) {
    throw new Error(
      'TANDREL_PAGE_ENV must name the tandrel_page_env program (ctest sets it: run `make test`, or ' +
        '`ctest --test-dir build/debug -R ui_browser`)'
    );
  }
  const env = JSON.parse(execFileSync(tool, { encoding: 'utf8', env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } }));
  // The program embeds ui/build as it was when the program was built; the pages served here must be
  // the same, or the inline start-up script's hash would not match.
  const html = readFileSync(`${buildDir}/index.html`, 'utf8');
  for (const [, script] of html.matchAll(/<script>([\s\S]*?)<\/script>/g)) {
    const hash = createHash('sha256').update(script).digest('base64');
    if (!env.policy.includes(`'sha256-${hash}'`)) {
      throw new Error('ui/build differs from the interface embedded in the program: rebuild it (make test)');
    }
  }
  return env;
}
