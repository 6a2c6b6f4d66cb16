// Each command wrapper, loaded into a page of the built interface, sends its exact argument
// object over the program's bridge script and hands back the answer unchanged.
import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import { kWrapperCases } from '../command_cases.js';
import { launchBrowser } from './support/browser.js';
import { Hub } from './support/hub.js';
import { startServer } from './support/server.js';

let browser, server;

beforeAll(async () => {
  browser = await launchBrowser();
  server = await startServer({
    root: inject('buildDir'),
    policy: inject('pageEnv').policy,
    mounts: { '/__test__/': inject('modulesDir') }
  });
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

it('sends every wrapper\'s argument object as it is on the wire', async () => {
  const context = await browser.newContext();
  const hub = new Hub({ origin: server.origin, bridge: inject('pageEnv').bridge });
  const page = await hub.open(context, '/settings');
  await page.locator('h1').waitFor();
  const kFailing = 'get_local_ip';
  for (const [, , command] of kWrapperCases) {
    hub.on(command, (args) => {
      if (command === kFailing) throw 'no "route"\nto ünïcode';
      return { echoed: args };
    });
  }
  for (const [name, params, command, args] of kWrapperCases) {
    const before = hub.called(command).length;
    // A string, so the test runner leaves the page's own dynamic import alone.
    const answer = await page.evaluate(`(async () => {
      const commands = await import('/__test__/commands.js');
      try {
        return { ok: true, value: await commands[${JSON.stringify(name)}](...${JSON.stringify(params)}) };
      } catch (error) {
        return { ok: false, error };
      }
    })()`);
    const sent = hub.called(command).slice(before);
    expect(sent, name).toEqual([{ label: 'settings', command, args }]);
    // The keys go exactly as given, in camelCase.
    expect(Object.keys(sent[0].args), name).toEqual(Object.keys(args));
    expect(answer, name).toEqual(command === kFailing ? { ok: false, error: 'no "route"\nto ünïcode' } : { ok: true, value: { echoed: args } });
  }
  expect(page.cspViolations).toEqual([]);
  await context.close();
});
