// Notices stay readable and closable at the sizes riders use: a toast's text wraps wherever it must
// and its × stays in the window, the settings window's toasts leave its footer's buttons free, and
// a tooltip at the window's edge is moved in rather than cut.
import { describe, expect, it } from 'vitest';
import { pauseClock, seedStorage, usePages } from './support/pages.js';
import { installSettingsBackend } from './support/settings_backend.js';

const pages = usePages({ wrapHub: installSettingsBackend });

const kMainMinimum = { width: 900, height: 600 };
const kLaptop = { width: 1366, height: 768 };
const kSettingsMinimum = { width: 1000, height: 720 };
const kNarrow = { width: 360, height: 600 };

const kPath = '/home/rider/.config/Tandrel/config.json';

async function openMain(size) {
  const { context, hub } = pages;
  await pauseClock(context);
  await seedStorage(context, { tandrel_onboarding_done: '1' });
  const page = await hub.open(context, '/');
  await page.setViewportSize(size);
  await hub.waitFor(() => hub.called('take_config_load_problem').length > 0);
  return page;
}

// The boxes of the window's showing toasts: each toast, its message and its close button, with the
// message's need for more room than it has.
const toastBoxes = (page) =>
  page.locator('[data-toast-id]:not(.exiting)').evaluateAll((toasts) =>
    toasts.map((t) => {
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      const message = t.querySelector('.message');
      return {
        toast: box(t),
        close: box(t.querySelector('button')),
        overflows: message.scrollWidth > message.clientWidth + 1,
        window: { width: innerWidth, height: innerHeight }
      };
    })
  );

// The toasts' entrance slides them in from the right on the engine's own time, not the page clock:
// their boxes are measured once it has ended.
const settled = (page) =>
  expect
    .poll(() =>
      page
        .locator('[data-toast-id]')
        .evaluateAll((toasts) => toasts.every((t) => t.getAnimations().every((a) => a.playState === 'finished')))
    )
    .toBe(true);

const inside = (box, { width, height }) => box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;

describe('sound behaviour: a toast with a long unbroken path', () => {
  it.each([kMainMinimum, kLaptop, kNarrow])('wraps inside the toast and keeps its × in the window at %o', async (size) => {
    const { hub } = pages;
    hub.on('take_config_load_problem', () => ({ path: kPath, reason: 'expected value at line 1 column 1' }));
    const page = await openMain(size);
    await expect.poll(async () => (await toastBoxes(page)).length).toBe(1);
    await settled(page);
    const [shown] = await toastBoxes(page);
    expect(shown.overflows).toBe(false);
    expect(inside(shown.toast, shown.window), JSON.stringify(shown)).toBe(true);
    expect(inside(shown.close, shown.window), JSON.stringify(shown)).toBe(true);
    // The × takes a click and the notice goes.
    await page.locator('[data-toast-id] button[aria-label="Dismiss"]').click();
    await page.clock.runFor(300);
    await expect.poll(async () => (await toastBoxes(page)).length).toBe(0);
  });
});

describe('sound behaviour: the settings window', () => {
  it.each([kSettingsMinimum, kLaptop])('shows its toasts above the footer, whose buttons stay free, at %o', async (size) => {
    const { context, hub } = pages;
    await pauseClock(context);
    hub.on('clipboard|write_text', () => null);
    const page = await hub.open(context, '/settings');
    await page.setViewportSize(size);
    await page.getByRole('tab', { name: /Buttons/ }).waitFor();
    // Five toasts, the most a window shows at once.
    for (let i = 0; i < 5; i++) await page.getByRole('button', { name: 'Copy Logs' }).click();
    await expect.poll(async () => (await toastBoxes(page)).length).toBe(5);
    await settled(page);
    const toasts = (await toastBoxes(page)).map((t) => t.toast);
    const buttons = await page.locator('footer button').evaluateAll((list) =>
      list.map((b) => {
        const r = b.getBoundingClientRect();
        return { name: b.textContent.trim(), left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      })
    );
    const covered = buttons.filter((b) =>
      toasts.some((t) => Math.min(t.right, b.right) > Math.max(t.left, b.left) && Math.min(t.bottom, b.bottom) > Math.max(t.top, b.top))
    );
    expect(covered.map((b) => b.name)).toEqual([]);
  });
});

describe('sound behaviour: the version tooltip at the window edge', () => {
  it.each([kMainMinimum, kLaptop])('lies wholly inside the window at %o', async (size) => {
    const page = await openMain(size);
    const version = page.getByRole('button', { name: /^v/ });
    await version.waitFor();
    await version.hover();
    await page.clock.runFor(300);
    const tip = page.getByRole('tooltip');
    await tip.waitFor();
    expect(await tip.textContent()).toBe('Click to copy version');
    const shown = await tip.evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { box: { left: r.left, right: r.right, top: r.top, bottom: r.bottom }, window: { width: innerWidth, height: innerHeight } };
    });
    expect(inside(shown.box, shown.window), JSON.stringify(shown)).toBe(true);
  });
});
