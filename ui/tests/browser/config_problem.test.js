// The main window tells the rider, once at start, that the settings file could not be read, with the
// mocked channel standing in for a backend that started on the defaults.
import { beforeEach, describe, expect, it } from 'vitest';
import { pauseClock, seedStorage, usePages } from './support/pages.js';

const pages = usePages();
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
});

const kPath = '/home/rider/.config/Tandrel/config.json';
const kReason = 'invalid type: string "two hundred", expected u16';
const kTold =
  `Settings file could not be read (${kReason}); defaults are in use. ` +
  `The unreadable file is kept at ${kPath} (renamed to config.json.invalid-<time> when settings are saved).`;

const toasts = (page) =>
  page.locator('[data-toast-id]:not(.exiting)').evaluateAll((list) =>
    list.map((t) => ({ text: t.querySelector('.message').textContent, error: t.classList.contains('error') }))
  );

// The backend hands the problem out once, as the program does.
function problemOnce(problem) {
  hub.on('take_config_load_problem', () => {
    const taken = problem;
    problem = null;
    return taken;
  });
}

async function openMain() {
  await seedStorage(context, { tandrel_onboarding_done: '1' });
  const page = await hub.open(context, '/');
  await hub.waitFor(() => hub.called('take_config_load_problem').length > 0);
  return page;
}

describe('a settings file the program could not use', () => {
  it('Sound behaviour: is told once at start as an error toast that stays until dismissed', async () => {
    await pauseClock(context);
    problemOnce({ path: kPath, reason: kReason });
    const page = await openMain();
    await expect.poll(() => toasts(page)).toEqual([{ text: kTold, error: true }]);
    expect(hub.called('take_config_load_problem').map((c) => c.label)).toEqual(['main']);

    // Long past the other toasts' few seconds, it is still there to be read.
    await page.clock.runFor(60_000);
    expect(await toasts(page)).toEqual([{ text: kTold, error: true }]);
    await page.locator('[data-toast-id] button[aria-label="Dismiss"]').click();
    await expect.poll(() => toasts(page)).toEqual([]);

    // A reloaded page asks again and is told nothing.
    await page.reload();
    await hub.waitFor(() => hub.called('take_config_load_problem').length === 2);
    await hub.settle(page);
    expect(await toasts(page)).toEqual([]);
  });

  it('logs a failed question and tells nothing', async () => {
    await pauseClock(context);
    hub.on('take_config_load_problem', () => {
      throw 'Command take_config_load_problem not found';
    });
    const page = await openMain();
    await hub.waitFor(() =>
      hub
        .called('log_from_frontend')
        .find((c) => c.args.message.endsWith('Command take_config_load_problem not found'))
    );
    await hub.settle(page);
    expect(await toasts(page)).toEqual([]);
  });
});
