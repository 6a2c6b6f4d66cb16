// The main window's frame with the mocked channel: its start-up, geometry, title bar, shortcuts,
// toasts, update offer and version, and events between the windows through the hub.
import { beforeEach, describe, expect, it } from 'vitest';
import { connectionStatus as status, kGearbox } from './support/hub.js';
import { kClipboard, pauseClock, seedStorage, usePages } from './support/pages.js';

const pages = usePages({ permissions: kClipboard });
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
});

const kWindowState = 'tandrel_window_state';

const seed = (entries) => seedStorage(context, entries);

// The main page past its onboarding, once its start-up has run.
async function openMain(storage = {}) {
  await seed({ tandrel_onboarding_done: '1', ...storage });
  const page = await hub.open(context, '/');
  await hub.waitFor(() => hub.called('connect_square').length > 0);
  return page;
}

const order = (...predicates) => predicates.map((p) => hub.calls.findIndex(p));
const listenOf = (event) => (c) => c.command === 'event|listen' && c.args.event === event;
const named = (command) => (c) => c.command === command;
// A toast leaves after seconds of the page's clock: a test that reads toasts pauses the clock.
const toastTexts = (page) => page.locator('[data-toast-id]:not(.exiting) .message').allTextContents();

describe('start-up', () => {
  it('listens, restores the geometry within the monitors, shows the window, checks for updates and connects', async () => {
    hub.config = { ...hub.config, trainer_address: 'F7:35:00:00:00:02', trainer_protocol: 'zwift' };
    const page = await openMain({ [kWindowState]: JSON.stringify({ x: -32000, y: -32000, width: 1000, height: 700 }) });
    await hub.waitFor(() => hub.called('connect_device').length > 0);
    const steps = order(
      listenOf('telemetry-update'),
      listenOf('config-updated'),
      named('window|available_monitors'),
      named('window|set_position'),
      named('window|set_size'),
      named('window|show'),
      listenOf('tandrel://window-moved'),
      named('updater|check'),
      named('connect_square')
    );
    expect(steps.every((at) => at >= 0), JSON.stringify(hub.calls)).toBe(true);
    expect([...steps].sort((a, b) => a - b)).toEqual(steps);
    for (const event of ['connection-update', 'gearbox-update', 'tandrel://window-resized']) {
      expect(hub.calls.some(listenOf(event)), event).toBe(true);
    }
    // Sound behaviour: the far-off saved position lands on the monitor's work area.
    expect(hub.windows.main).toMatchObject({ visible: true, x: 0, y: 32, width: 1000, height: 700 });
    expect(hub.called('window|set_position')[0].args).toEqual({ position: { type: 'Physical', x: 0, y: 32 } });
    expect(hub.called('connect_device').map((c) => c.args)).toEqual([{ address: 'F7:35:00:00:00:02', protocol: 'zwift' }]);
    expect(page.cspViolations).toEqual([]);
  });

  it('without saved geometry or a stored trainer shows the window as configured and connects the controller only', async () => {
    await openMain({ [kWindowState]: 'not json' });
    expect(hub.called('window|set_position')).toEqual([]);
    expect(hub.called('window|set_size')).toEqual([]);
    expect(hub.windows.main.visible).toBe(true);
    expect(hub.called('connect_device')).toEqual([]);
  });

  it('logs a failed configuration load and connects nothing', async () => {
    hub.on('get_config', () => {
      throw 'Command get_config is not built yet';
    });
    await seed({ tandrel_onboarding_done: '1' });
    await hub.open(context, '/');
    await hub.waitFor(() =>
      hub.called('log_from_frontend').find((c) => c.args.message === 'Auto-connect startup: Command get_config is not built yet')
    );
    expect(hub.called('connect_square')).toEqual([]);
  });

  it('runs the onboarding until it is dismissed, then never again', async () => {
    const page = await hub.open(context, '/');
    await page.getByRole('button', { name: 'Skip this step' }).click();
    await page.getByRole('button', { name: 'Skip this step' }).click();
    await page.getByRole('button', { name: "I'll do it later" }).click();
    await page.getByRole('button', { name: 'Start Riding' }).click();
    await page.getByRole('button', { name: /^v/ }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('tandrel_onboarding_done'))).toBe('1');
    await page.reload();
    await page.getByRole('button', { name: /^v/ }).waitFor();
    expect(await page.getByRole('button', { name: 'Start Riding' }).count()).toBe(0);
  });

  it('saves the geometry once, 500 ms after the last of a burst of moves', async () => {
    await pauseClock(context);
    const page = await openMain();
    Object.assign(hub.windows.main, { x: 300, y: 200, width: 1100, height: 750 });
    for (let i = 0; i < 10; i++) {
      if (i > 0) await page.clock.runFor(40);
      await hub.emit('tandrel://window-moved', { label: 'main', x: 300, y: 200 }, 'main');
    }
    const saved = () => page.evaluate((key) => localStorage.getItem(key), kWindowState);
    await page.clock.runFor(499);
    await hub.settle(page);
    expect(await saved()).toBeNull();
    await page.clock.runFor(1);
    await hub.settle(page);
    expect(JSON.parse(await saved())).toEqual({ x: 300, y: 200, width: 1100, height: 750 });
  });
});

describe('title bar', () => {
  it('minimizes, toggles maximize with its icon, opens settings and closes', async () => {
    const page = await openMain();
    await page.getByRole('button', { name: 'Minimize' }).click();
    expect(hub.windows.main.minimized).toBe(true);
    const maximize = page.getByRole('button', { name: 'Maximize' });
    await maximize.click();
    await expect.poll(() => maximize.getAttribute('data-maximized')).toBe('true');
    await maximize.click();
    await expect.poll(() => maximize.getAttribute('data-maximized')).toBe('false');
    await page.getByRole('button', { name: 'Settings' }).click();
    await hub.waitFor(() => hub.windows.settings.focused);
    expect(hub.windows.settings.visible).toBe(true);
    await page.getByRole('button', { name: 'Close' }).click();
    await hub.waitFor(() => hub.windows.main.closed);
  });

  it('moves the window from the bar and toggles maximize on a double click', async () => {
    const page = await openMain();
    const bar = page.locator('header.titlebar .name');
    await bar.click();
    await hub.waitFor(() => hub.windows.main.dragged === 1);
    await bar.dblclick();
    await hub.waitFor(() => hub.windows.main.maximized);
  });
});

describe('shortcuts', () => {
  it('shifts gears and adjusts power with the arrow keys', async () => {
    hub.on('gear_up', () => kGearbox(5));
    hub.on('gear_down', () => kGearbox(4));
    hub.on('fine_adjust', () => kGearbox(4, 155));
    const page = await openMain();
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowRight', 'ArrowLeft']) await page.keyboard.press(key);
    await hub.waitFor(() => hub.called('fine_adjust').length === 2);
    expect(hub.calls.filter((c) => ['gear_up', 'gear_down', 'fine_adjust'].includes(c.command)).map((c) => [c.command, c.args])).toEqual([
      ['gear_up', {}],
      ['gear_down', {}],
      ['fine_adjust', { direction: 1 }],
      ['fine_adjust', { direction: -1 }]
    ]);
  });

  it('reconnects all, opens settings, toggles the overlay and full screen', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, trainer_address: 'AA', trainer_protocol: 'ftms' };
    const page = await openMain();
    await hub.waitFor(() => hub.called('connect_device').length === 1);
    await page.keyboard.press('Control+r');
    await hub.waitFor(() => hub.called('connect_device').length === 2);
    expect(hub.called('connect_square')).toHaveLength(2);
    expect(await toastTexts(page)).toContain('Reconnecting all devices...');
    // Ctrl with Shift gives "R", which is no shortcut.
    await page.keyboard.press('Control+Shift+R');
    await page.keyboard.press('Control+,');
    await hub.waitFor(() => hub.windows.settings.focused);
    await page.keyboard.press('Control+h');
    await hub.waitFor(() => hub.windows.overlay.focused && hub.windows.overlay.visible);
    await page.keyboard.press('Control+h');
    await hub.waitFor(() => !hub.windows.overlay.visible);
    await page.keyboard.press('F11');
    await hub.waitFor(() => hub.windows.main.fullscreen === true);
    await page.keyboard.press('F11');
    await hub.waitFor(() => hub.windows.main.fullscreen === false);
    expect(hub.called('connect_square')).toHaveLength(2);
  });

  it('shows the shortcut help; inside it and in a field only Escape acts', async () => {
    const page = await openMain();
    await page.keyboard.press('?');
    const help = page.getByRole('dialog', { name: 'Keyboard Shortcuts' });
    await help.waitFor();
    await expect(help.textContent()).resolves.toContain('Quick reference for all available keyboard shortcuts.');
    for (const text of ['Gears & Power', 'Gear up / down', 'Ctrl + H', 'Toggle HUD overlay', 'Reconnect all devices', 'Show this shortcut reference']) {
      expect(await help.textContent()).toContain(text);
    }
    // Sound behaviour: the page's shortcuts rest while a dialog is open.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Control+h');
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'hidden' });
    // Sound behaviour: a focused field keeps its keys.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.type = 'number';
      field.id = 'field';
      document.body.append(field);
      field.focus();
    });
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('?');
    await hub.settle(page);
    expect(hub.called('gear_up')).toEqual([]);
    expect(hub.windows.overlay.visible).toBe(false);
    expect(await help.isVisible()).toBe(false);
  });
});

describe('toasts', () => {
  it('announces connections and shows a device name as plain text', async () => {
    await pauseClock(context);
    const page = await openMain();
    const name = '<img src=x onerror=alert(1)>';
    await hub.emit('connection-update', status({ square_connected: true, square_status: 'connected' }));
    await hub.emit('connection-update', status({ square_connected: true, trainer_connected: true, trainer_name: name, square_status: 'connected', trainer_status: 'connected' }));
    await hub.emit('connection-update', status({ square_connected: true, square_status: 'connected', trainer_status: 'reconnecting' }));
    await expect.poll(() => toastTexts(page)).toEqual(['Square connected', `${name} connected`, 'Trainer disconnected — reconnecting...']);
    expect(await page.locator('.stack img').count()).toBe(0);
    expect(page.dialogs).toEqual([]);
  });

  it('keeps five showing and lets each go after its time', async () => {
    await pauseClock(context);
    const page = await openMain();
    for (let i = 0; i < 6; i++) await page.keyboard.press('Control+r');
    await expect.poll(() => toastTexts(page)).toHaveLength(5);
    expect(await page.locator('[data-toast-id]').count()).toBe(6);
    await page.clock.runFor(3300);
    await expect.poll(() => page.locator('[data-toast-id]').count()).toBe(0);
    await page.keyboard.press('Control+r');
    await expect.poll(() => toastTexts(page)).toEqual(['Reconnecting all devices...']);
    await page.locator('[data-toast-id] button[aria-label="Dismiss"]').click();
    await page.clock.runFor(300);
    await expect.poll(() => page.locator('[data-toast-id]').count()).toBe(0);
  });
});

describe('update offer and version', () => {
  it('offers an update, shows its progress, goes back to the offer when it fails and restarts when it succeeds', async () => {
    let finish;
    hub.on('updater|check', () => ({ version: '1.4.0' }));
    hub.on('updater|download_and_install', async () => {
      await hub.emit('tandrel://update-progress', { event: 'Started', data: { contentLength: 1000 } });
      await hub.emit('tandrel://update-progress', { event: 'Progress', data: { chunkLength: 250 } });
      await hub.emit('tandrel://update-progress', { event: 'Progress', data: { chunkLength: 250 } });
      return new Promise((resolve, reject) => (finish = { resolve, reject }));
    });
    hub.on('process|restart', () => null);
    const page = await openMain();
    await page.getByText('Update available:').waitFor();
    expect(await page.locator('.banner strong').textContent()).toBe('v1.4.0');
    await page.getByRole('button', { name: 'Update & Restart' }).click();
    await page.getByText('Updating to').waitFor();
    await expect.poll(() => page.locator('.banner .percent').textContent()).toBe('50%');
    expect(await page.getByRole('progressbar', { name: 'Update download progress' }).getAttribute('value')).toBe('50');
    finish.reject('signature does not match');
    finish = null;
    await page.getByRole('button', { name: 'Update & Restart' }).waitFor();
    await hub.waitFor(() => hub.called('log_from_frontend').find((c) => c.args.message === 'Update failed: signature does not match'));
    await page.getByRole('button', { name: 'Update & Restart' }).click();
    await hub.waitFor(() => finish);
    finish.resolve(null);
    await hub.waitFor(() => hub.called('process|restart').length === 1);
  });

  it('hides a dismissed offer and shows nothing when the check fails', async () => {
    hub.on('updater|check', () => ({ version: '2.0.0' }));
    let page = await openMain();
    await page.getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.getByText('Update available:').count()).toBe(0);
    hub.on('updater|check', () => {
      throw 'updater|check is not supported';
    });
    page = await hub.open(context, '/');
    await hub.waitFor(() => hub.called('updater|check').length === 2);
    expect(await page.getByText('Update available:').count()).toBe(0);
  });

  it('copies the version from the status bar', async () => {
    await pauseClock(context);
    const page = await openMain();
    const button = page.getByRole('button', { name: 'v1.3.3' });
    await button.hover();
    await page.clock.runFor(300);
    await page.getByRole('tooltip').waitFor();
    expect(await page.getByRole('tooltip').textContent()).toBe('Click to copy version');
    await button.click();
    await expect.poll(() => toastTexts(page)).toContain('Version copied to clipboard');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Tandrel v1.3.3');
  });
});

describe('between the windows', () => {
  it('takes the configuration the settings window sends and applies its zone palette', async () => {
    hub.config = { ...hub.config, zone_palette: 'high-contrast' };
    const main = await openMain();
    const palette = () => main.evaluate(() => document.documentElement.getAttribute('data-zone-palette'));
    await expect.poll(palette).toBe('high-contrast');
    const zone0 = () => main.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--color-zone-0').trim());
    expect(await zone0()).toBe('#ffffff');
    const settings = await hub.open(context, '/settings');
    await settings.locator('h1').waitFor();
    await settings.evaluate((config) => window.__TANDREL__.event.emit('config-updated', config), { ...hub.config, zone_palette: 'default' });
    await expect.poll(palette).toBeNull();
    expect(await zone0()).toBe('#4a9eff');
  });

  it('keeps the overlay in step with the backend\'s events', async () => {
    const overlay = await hub.open(context, '/overlay');
    await overlay.locator('.target').waitFor();
    await hub.waitFor(() => hub.calls.some((c) => c.label === 'overlay' && listenOf('gearbox-update')(c)));
    await hub.emit('gearbox-update', kGearbox(7, 245));
    await expect.poll(() => overlay.locator('.target').textContent()).toBe('245');
  });
});
