// The overlay with the mocked channel: content, opacity, scale, unpin and configuration updates.
import { beforeEach, describe, expect, it } from 'vitest';
import { connectionStatus, kGearbox } from './support/hub.js';
import { pauseClock, seedStorage, usePages } from './support/pages.js';
import { defaultConfig, installSettingsBackend } from './support/settings_backend.js';

const pages = usePages({ wrapHub: installSettingsBackend });
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
  hub.on('get_gearbox_state', () => ({ ...kGearbox(3, 250), zone_index: 5, zone_name: 'Anaerobic' }));
});

async function openOverlay() {
  const page = await hub.open(context, '/overlay');
  await page.locator('.zone-strip').waitFor();
  hub.windows.overlay.visible = true;
  return page;
}

const background = (page) => page.locator('.hud-container').evaluate((e) => getComputedStyle(e).backgroundColor);
const segments = (page) =>
  page.locator('.zone-strip .segment').evaluateAll((list) => list.map((e) => [+getComputedStyle(e).flexGrow, e.style.opacity]));
const metric = (page, name) => page.locator(`[data-metric="${name}"]`).textContent();

describe('overlay', () => {
  it('shows target, zone, share of FTP, gear and the zone strip; power waits for the trainer', async () => {
    const page = await openOverlay();
    await hub.waitFor(async () => (await page.locator('.target').textContent()) === '250');
    expect(await page.locator('.zone').textContent()).toMatch(/Anaerobic\s*125% FTP/);
    expect(await metric(page, 'gear')).toBe('G4/24');
    expect(await background(page)).toBe('rgba(30, 30, 38, 0.82)');
    expect(await page.getByLabel('Opacity').inputValue()).toBe('82');
    const shares = (await segments(page)).map(([grow]) => +grow.toFixed(2));
    expect(shares).toEqual([0.6, 0.15, 0.13, 0.07, 0.1, 0.15, 0.3]);
    expect((await segments(page)).map(([, opacity]) => opacity)).toEqual(['0.25', '0.25', '0.25', '0.25', '0.25', '1', '0.25']);

    await hub.emit('telemetry-update', { power_watts: 240, cadence_rpm: 90, speed_kmh: 30, heart_rate: 142 });
    await page.locator('[data-metric="heart-rate"]').waitFor();
    expect(await metric(page, 'power')).toBe('---');
    expect(await metric(page, 'cadence')).toBe('---');
    await hub.emit('connection-update', {
      square_connected: true,
      trainer_connected: true,
      square_name: 'Square',
      trainer_name: 'KICKR CORE',
      square_status: 'connected',
      trainer_status: 'connected'
    });
    await hub.waitFor(async () => (await metric(page, 'power')) === '240W');
    await hub.waitFor(async () => (await metric(page, 'heart-rate')) === '142bpm');
    expect(await page.locator('.status-row').textContent()).toContain('KICKR CORE');
    await hub.emit('gearbox-update', { ...kGearbox(5, 0), ftp: 0 });
    await hub.waitFor(async () => (await page.locator('.pct').count()) === 0);
    expect(page.cspViolations).toEqual([]);
  });

  it('asks for no frame when a reading repeats the last one', async () => {
    await pauseClock(context);
    // Counts the frames the page asks for (of the paused clock, whose script runs first).
    await context.addInitScript(() => {
      const request = window.requestAnimationFrame;
      window.frameRequests = 0;
      window.requestAnimationFrame = (callback) => {
        window.frameRequests += 1;
        return request.call(window, callback);
      };
    });
    const page = await openOverlay();
    await hub.emit('connection-update', { trainer_connected: true, trainer_status: 'connected', trainer_name: 'KICKR CORE' });
    const reading = { power_watts: 240, cadence_rpm: 90, speed_kmh: 30, heart_rate: 142 };
    await hub.emit('telemetry-update', reading);
    await page.clock.runFor(3000);
    expect(await metric(page, 'power')).toBe('240W');
    const settled = await page.evaluate(() => window.frameRequests);
    expect(settled).toBeGreaterThan(0);
    for (let i = 0; i < 8; i += 1) {
      await hub.emit('telemetry-update', reading);
      await page.clock.runFor(250);
    }
    expect(await page.evaluate(() => window.frameRequests)).toBe(settled);
    expect(await metric(page, 'power')).toBe('240W');
  });

  it('scales its window from 70 % to 150 % and back, and follows the opacity slider', async () => {
    const page = await openOverlay();
    const sizes = () => hub.called('window|set_size').map((c) => c.args.size);
    await hub.waitFor(() => sizes().length === 1);
    expect(sizes()[0]).toEqual({ type: 'Logical', width: 440, height: 160 });
    const smaller = page.getByRole('button', { name: 'Smaller' });
    for (let i = 0; i < 4; i++) await smaller.click();
    expect(await page.locator('.scale-label').textContent()).toBe('70%');
    expect(sizes().at(-1)).toEqual({ type: 'Logical', width: 308, height: 115 });
    await page.getByRole('button', { name: 'Reset to 100%' }).click();
    await hub.waitFor(() => sizes().at(-1).width === 440);
    expect(await page.getByRole('button', { name: 'Reset to 100%' }).count()).toBe(0);
    for (let i = 0; i < 6; i++) await page.getByRole('button', { name: 'Larger' }).click();
    expect(await page.locator('.scale-label').textContent()).toBe('150%');
    expect(sizes().at(-1)).toEqual({ type: 'Logical', width: 660, height: 235 });
    await page.getByLabel('Opacity').fill('40');
    expect(await background(page)).toBe('rgba(30, 30, 38, 0.4)');
  });

  it.each([
    ['Escape', (page) => page.keyboard.press('Escape')],
    ['×', (page) => page.getByRole('button', { name: 'Close overlay' }).click()],
    ['Unpin', (page) => page.getByRole('button', { name: 'Unpin' }).click()]
  ])('%s tells the other windows once and hides the overlay', async (_, unpin) => {
    const page = await openOverlay();
    await unpin(page);
    await hub.waitFor(() => !hub.windows.overlay.visible);
    expect(hub.called('event|emit').filter((c) => c.args.event === 'overlay-unpinned')).toHaveLength(1);
  });

  it('Sound behaviour: follows config-updated for its zones while its opacity stays the slider\'s', async () => {
    const page = await openOverlay();
    await page.getByLabel('Opacity').fill('55');
    const next = defaultConfig();
    next.zones = next.zones.slice(0, 3).map((z, i) => ({ ...z, max_pct: [0.5, 1.0, 9.99][i] }));
    next.overlay_opacity = 90;
    await hub.emit('config-updated', next);
    await hub.waitFor(async () => (await page.locator('.zone-strip .segment').count()) === 3);
    expect((await segments(page)).map(([grow]) => +grow.toFixed(2))).toEqual([0.5, 0.5, 0.5]);
    expect(await background(page)).toBe('rgba(30, 30, 38, 0.55)');
  });
});

const kRiding = connectionStatus({ square_connected: true, trainer_connected: true, square_status: 'connected', trainer_status: 'connected' });
const reading = (power, cadence) => ({ power_watts: power, cadence_rpm: cadence, speed_kmh: 30, heart_rate: 0 });

// The page as its window's hiding leaves it: hidden to its scripts and drawing no frames (which
// the paused clock runs only when the test does).
const setShown = (page, shown) =>
  page.evaluate((visible) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (visible ? 'visible' : 'hidden') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !visible });
    document.dispatchEvent(new Event('visibilitychange'));
  }, shown);

describe('overlay, whenever it is shown', () => {
  // Sound behaviour: the HUD's page is made when it is first shown, after the events of the ride so
  // far; it takes the main window's reading and virtual gear and stands at them at once.
  it('Sound behaviour: first shown mid-ride, it shows the gear and readings the main window has, then glides to the next', async () => {
    await pauseClock(context);
    hub.config = { ...defaultConfig(), app_mode: 'bridge' };
    for (const command of ['stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh']) hub.on(command, () => null);
    hub.on('get_local_ip', () => '192.168.1.20');
    hub.on('get_connection_status', () => kRiding);
    await seedStorage(context, { tandrel_onboarding_done: '1' });
    const main = await hub.open(context, '/');
    await hub.waitFor(() => hub.called('event|listen').some((c) => c.args.event === 'virtual-gear-update'));
    await hub.settle(main);
    await hub.emit('virtual-gear-update', { front: 1, rear: 5, chainring: 50, cog: 17, ratio: 2.94 });
    await hub.emit('telemetry-update', reading(198, 85));
    await main.clock.runFor(3000);

    const page = await openOverlay();
    await hub.waitFor(async () => (await metric(page, 'gear')) === '50×17');
    await hub.settle(page);
    expect([await metric(page, 'power'), await metric(page, 'cadence')]).toEqual(['198W', '85rpm']);

    await hub.emit('telemetry-update', reading(240, 90));
    await page.clock.runFor(50);
    expect(await metric(page, 'power')).not.toMatch(/^(198|240)W$/);
    await page.clock.runFor(3000);
    expect(await metric(page, 'power')).toBe('240W');
  });

  it('Sound behaviour: shown again, it stands at the readings that came while it was hidden', async () => {
    await pauseClock(context);
    hub.on('get_connection_status', () => kRiding);
    const page = await openOverlay();
    await hub.settle(page);
    await hub.emit('telemetry-update', reading(120, 52));
    await page.clock.runFor(3000);
    expect(await metric(page, 'power')).toBe('120W');

    await setShown(page, false);
    await hub.emit('telemetry-update', reading(198, 85));
    await setShown(page, true);
    expect([await metric(page, 'power'), await metric(page, 'cadence')]).toEqual(['198W', '85rpm']);
  });
});
