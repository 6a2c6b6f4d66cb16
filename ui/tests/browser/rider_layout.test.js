// Every window at its smallest size and at 1366×768, in the modes and tabs a rider uses: nothing
// scrolls sideways, no text is cut off or runs into another element.
//
// Sound behaviour, where a size gives way so that nothing is cut:
// - the main window's status bar is one 36 px line at every size; in bridge mode in a narrow
//   window the device names end in an ellipsis and the pairing address stands without its words;
// - the Buttons tab's drawing is 480 px wide where the window has room, narrower (down to 12 rem)
//   where the two columns of buttons need it;
// - the overlay's scale label is at least 1.75 rem wide and grows to hold "100%" or "150%".
import { describe, expect, it } from 'vitest';
import { textReadings } from './support/contrast.js';
import { connectionStatus, kGearbox } from './support/hub.js';
import { layoutFaults } from './support/layout.js';
import { seedStorage, usePages } from './support/pages.js';
import { defaultConfig, installSettingsBackend } from './support/settings_backend.js';

const pages = usePages({ wrapHub: installSettingsBackend });

// The sizes of the windows' own minimums (the overlay's is its smallest scale) and a common laptop screen.
const kLaptop = { width: 1366, height: 768 };
const kMainMinimum = { width: 900, height: 600 };
const kSettingsMinimum = { width: 1000, height: 720 };

const kRiding = connectionStatus({
  square_connected: true,
  trainer_connected: true,
  square_status: 'connected',
  trainer_status: 'connected',
  square_name: 'SQUARE 0001',
  trainer_name: 'KICKR CORE 0002'
});
const kReading = { power_watts: 238, cadence_rpm: 85, speed_kmh: 33.4, heart_rate: 142 };

async function openAt(route, size, config = {}) {
  // The page's own size is set once it is open.
  const { context, hub } = pages;
  hub.config = { ...defaultConfig(), trainer_address: 'F7:35:00:00:00:02', trainer_name: 'KICKR CORE 0002', ...config };
  hub.on('get_connection_status', () => kRiding);
  hub.on('get_gearbox_state', () => ({ ...kGearbox(8, 185), zone_index: 2, zone_name: 'Tempo' }));
  hub.on('get_local_ip', () => '192.168.178.120');
  for (const command of ['stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh']) hub.on(command, () => null);
  await seedStorage(context, { tandrel_onboarding_done: '1' });
  return hub.open(context, route);
}

describe('main window', () => {
  it.each([
    ['standalone', kLaptop],
    ['standalone', kMainMinimum],
    ['bridge', kLaptop],
    ['bridge', kMainMinimum]
  ])('%s at %o', async (mode, size) => {
    const { hub } = pages;
    const main = await openAt('/', size, { app_mode: mode });
    await main.setViewportSize(size);
    await main.locator('[data-skeleton]').waitFor({ state: 'detached' });
    await hub.waitFor(() => hub.called('event|listen').some((c) => c.args.event === 'virtual-gear-update'));
    await hub.emit('connection-update', kRiding);
    for (let i = 0; i < 3; i++) await hub.emit('telemetry-update', kReading);
    if (mode === 'bridge') {
      await main.getByTitle('Pair as trainer').waitFor();
      await hub.emit('virtual-gear-update', { front: 1, rear: 6, chainring: 50, cog: 15, ratio: 3.33 });
    }
    await main.locator('[data-card="ride-stats"]').waitFor();
    expect(await layoutFaults(main)).toEqual([]);
    // The status bar's three groups stand on one line.
    const tops = await main.locator('footer.statusbar > .group').evaluateAll((groups) => groups.map((g) => g.getBoundingClientRect().top));
    expect(new Set(tops).size).toBe(1);
  });
});

describe('main window, zone names', () => {
  const kZones = [
    ['Recovery', 0.6],
    ['Endurance', 0.75],
    ['Tempo', 0.88],
    ['Sweet Spot', 0.95],
    ['Threshold', 1.05],
    ['VO2 Max', 1.2],
    ['Anaerobic', 9.99]
  ].map(([name, max_pct]) => ({ name, max_pct }));

  // Sound behaviour: no zone's name is dimmed below 4.5:1 (the current one stands out in bold) or
  // cut short where the window has 1366 px or more; a name that needs it takes a second line.
  it('Sound behaviour: every zone name reads at 4.5:1 or more, and whole, in every palette and with any zone current', async () => {
    const { hub } = pages;
    const main = await openAt('/', kLaptop, { zones: kZones });
    await main.setViewportSize(kLaptop);
    const names = main.locator('[data-card="target"] .names span, [data-card="target"] .zone');
    await main.locator('[data-card="target"] .names span').first().waitFor();
    const faults = [];
    for (const palette of ['default', 'deuteranopia', 'high-contrast']) {
      await hub.emit('config-updated', { ...hub.config, zone_palette: palette });
      for (const zone of [2, 6]) {
        await hub.emit('gearbox-update', { ...kGearbox(8, 185), zone_index: zone, zone_name: kZones[zone].name });
        for (const size of [kLaptop, { width: 1920, height: 1080 }]) {
          await main.setViewportSize(size);
          await expect.poll(() => main.locator('[data-card="target"] .zone').textContent()).toMatch(kZones[zone].name);
          for (const { text, ratio, cut } of await textReadings(names)) {
            if (ratio < 4.5 || cut) faults.push(`${palette}, zone ${zone}, ${size.width} px: "${text}" ${ratio}:1${cut ? ', cut' : ''}`);
          }
        }
      }
    }
    expect(faults).toEqual([]);
  });
});

describe('main window, onboarding', () => {
  it.each([kLaptop, kMainMinimum])('every step at %o', async (size) => {
    const { context, hub } = pages;
    hub.config = defaultConfig();
    hub.on('scan_devices', () => ({ devices: [{ name: 'KICKR CORE 0002', address: 'F7:35:00:00:00:02', protocol: 'ftms' }] }));
    const main = await hub.open(context, '/');
    await main.setViewportSize(size);
    const wizard = main.getByRole('region', { name: 'Onboarding' });
    const faults = [];
    for (const [step, next] of [
      ['1', 'Skip this step'],
      ['2', 'Scan for Trainers'],
      ['2', 'Skip this step'],
      ['3', "I'll do it later"],
      ['4', null]
    ]) {
      await expect.poll(() => wizard.locator('[data-step]').getAttribute('data-step')).toBe(step);
      // The card slides in over 0.2 s: its place is read once it stands still.
      await wizard.locator('[data-step]').evaluate((card) => Promise.all(card.getAnimations().map((a) => a.finished)));
      faults.push(...(await layoutFaults(main)).map((f) => `step ${step}: ${f}`));
      if (next) await wizard.getByRole('button', { name: next }).click();
    }
    expect(faults).toEqual([]);
  });
});

describe('settings window', () => {
  it.each([
    ['Buttons', kLaptop],
    ['Buttons', kSettingsMinimum],
    ['Power', kLaptop],
    ['Power', kSettingsMinimum],
    ['Drivetrain', kLaptop],
    ['Drivetrain', kSettingsMinimum]
  ])('%s tab at %o', async (tab, size) => {
    const settings = await openAt('/settings', size);
    await settings.setViewportSize(size);
    await settings.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
    await settings.locator('[role="tabpanel"]:not([hidden]) > *').waitFor();
    await settings.locator('.button-row').first().waitFor({ state: 'attached' });
    expect(await layoutFaults(settings)).toEqual([]);
  });
});

describe('overlay', () => {
  it.each([
    [70, { width: 308, height: 115 }],
    [100, { width: 440, height: 160 }],
    [150, { width: 660, height: 235 }]
  ])('at %i %% in a window of %o', async (scale, size) => {
    const { hub } = pages;
    const overlay = await openAt('/overlay', size, { app_mode: 'bridge' });
    await overlay.setViewportSize(size);
    await overlay.locator('.zone-strip').waitFor();
    await hub.waitFor(() => hub.called('event|listen').some((c) => c.args.event === 'gearbox-update'));
    await hub.emit('connection-update', kRiding);
    await hub.emit('telemetry-update', kReading);
    await hub.emit('virtual-gear-update', { front: 1, rear: 6, chainring: 50, cog: 15, ratio: 3.33 });
    // Clicked without scrolling, as a rider's click does.
    const button = overlay.getByRole('button', { name: scale < 100 ? 'Smaller' : 'Larger' });
    for (let s = 100; s !== scale; s += scale < 100 ? -10 : 10) await button.dispatchEvent('click');
    await expect.poll(() => overlay.locator('.scale-label').textContent()).toBe(`${scale}%`);
    await expect.poll(() => overlay.locator('[data-metric="power"]').textContent()).toBe('238W');
    expect(await layoutFaults(overlay)).toEqual([]);
    // The trainer's name keeps to one line in the status row.
    const lines = await overlay.locator('.status-row').getByText('KICKR CORE 0002').evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    expect(lines).toBe(1);
  });
});
