// What a rider sees, each once wrong: readable selects and toasts, dots that stand out on the
// controller drawing, tooltips that stay true, the chart's hover box by its cursor, gear cues in
// bridge mode, a start without a false alarm, and boxes that line up.
import { beforeEach, describe, expect, it } from 'vitest';
import { connectionStatus, kGearbox } from './support/hub.js';
import { seedStorage, usePages } from './support/pages.js';
import { installSettingsBackend } from './support/settings_backend.js';

const pages = usePages({ wrapHub: installSettingsBackend });
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
  hub.config = { ...hub.config, trainer_address: 'F7:35:00:00:00:02', trainer_protocol: 'ftms' };
  hub.on('get_local_ip', () => '192.168.1.20');
  for (const command of ['stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh']) hub.on(command, () => null);
});

const kRiding = connectionStatus({
  square_connected: true,
  trainer_connected: true,
  square_status: 'connected',
  trainer_status: 'connected',
  trainer_name: 'KICKR CORE'
});
// The controller connected, the trainer still being looked for: the dashboard shows its content
// and no connection is announced with a toast.
const kLooking = connectionStatus({ square_connected: true, square_status: 'connected', trainer_status: 'scanning' });
const reading = (power) => ({ power_watts: power, cadence_rpm: 90, speed_kmh: 32, heart_rate: 0 });
const listening = (event, label = 'main') => () => hub.calls.some((c) => c.label === label && c.command === 'event|listen' && c.args.event === event);

async function openMain(status = kLooking) {
  hub.on('get_connection_status', () => status);
  await seedStorage(context, { tandrel_onboarding_done: '1' });
  const page = await hub.open(context, '/');
  await hub.waitFor(listening('gearbox-update'));
  await hub.waitFor(listening('virtual-gear-update'));
  await page.locator('[data-skeleton]').waitFor({ state: 'detached' });
  return page;
}

// The tooltip's text once the pointer has rested on `locator`, on a page whose clock is paused.
async function restOn(page, locator) {
  await locator.hover();
  await page.clock.runFor(300);
  return page.getByRole('tooltip');
}

// How many lines a text takes on screen.
const linesOf = (locator) =>
  locator.evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  });

describe('readable', () => {
  it('draws the status bar\'s selects as the settings window\'s, with room for the preset\'s name', async () => {
    hub.config = { ...hub.config, app_mode: 'bridge' };
    const main = await openMain();
    const settings = await hub.open(context, '/settings');
    const look = (locator) =>
      locator.evaluate((e) => {
        const s = getComputedStyle(e);
        const pen = document.createElement('canvas').getContext('2d');
        pen.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        return {
          appearance: s.appearance,
          colour: s.color,
          chevron: s.backgroundImage,
          paddingRight: s.paddingRight,
          dark: s.backgroundColor,
          textFits: pen.measureText(e.options[e.selectedIndex].text).width <= e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)
        };
      });
    const preset = await look(main.getByRole('combobox', { name: 'Drivetrain preset' }));
    const app = await look(main.getByRole('combobox', { name: 'Cycling app' }));
    const profile = await look(settings.locator('#profile-select'));
    expect(preset.appearance).toBe('none');
    for (const key of ['appearance', 'colour', 'chevron', 'paddingRight']) {
      expect(preset[key], key).toBe(profile[key]);
      expect(app[key], key).toBe(profile[key]);
    }
    // The bar's own surface, a shade above the bar.
    expect(preset.dark).toBe('rgb(37, 37, 50)');
    expect(preset.textFits).toBe(true);
    expect(app.textFits).toBe(true);
  });

  // Sound behaviour: an opaque card in the secondary background lies under the toast's 10 % tint,
  // so that the toast reads the same where the engine draws no background blur.
  it('sound behaviour: lays a toast\'s tint on an opaque card', async () => {
    const main = await openMain();
    hub.on('save_config', () => {
      throw 'disk full';
    });
    await main.getByRole('group', { name: 'Mode' }).getByRole('button', { name: 'Bridge' }).click();
    const toast = main.locator('[data-toast-id]').filter({ hasText: 'Failed to save mode' });
    await toast.waitFor();
    const { colour, tint } = await toast.evaluate((e) => ({
      colour: getComputedStyle(e).backgroundColor,
      tint: getComputedStyle(e).backgroundImage
    }));
    expect(colour).toBe('rgb(26, 26, 36)');
    expect(tint).toMatch(/gradient/);
  });

  it('sets every dot of the controller drawing off its button: the unmapped grey by 3:1, the colours clearly', async () => {
    const settings = await hub.open(context, '/settings');
    await settings.locator('.schematic img').evaluate((img) => img.decode());
    const { samples, colours } = await settings.locator('.schematic').evaluate(async (box) => {
      const img = box.querySelector('img');
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const pen = canvas.getContext('2d');
      pen.drawImage(img, 0, 0);
      // Where a dot's rim lies on its button, clear of the glyph in the middle: 12 px of the
      // drawing above, below, left and right of the dot's centre.
      const samples = [...box.querySelectorAll('.spot')].flatMap((spot) => {
        const x = (parseFloat(spot.style.left) / 100) * canvas.width;
        const y = (parseFloat(spot.style.top) / 100) * canvas.height;
        const label = spot.querySelector('.dot').title;
        return [[0, -12], [0, 12], [-12, 0], [12, 0]].map(([dx, dy]) => ({ label, rgb: [...pen.getImageData(Math.round(x + dx), Math.round(y + dy), 1, 1).data].slice(0, 3) }));
      });
      const css = getComputedStyle(document.documentElement);
      const names = ['none', 'left-shift-1', 'left-shift-2', 'right-shift-1', 'right-shift-2', 'fine-up', 'fine-down', 'gear-up', 'gear-down', 'key', 'mw'];
      const colours = Object.fromEntries(names.map((n) => [n, css.getPropertyValue(`--color-action-${n}`).trim()]));
      return { samples, colours };
    });
    expect(samples).toHaveLength(80);
    const rgbOf = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map(linear);
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((p, q) => q - p);
      return (hi + 0.05) / (lo + 0.05);
    };
    // CIE76 colour difference in L*a*b* (D65): how far apart two colours look, hue included.
    const lab = (rgb) => {
      const [r, g, b] = rgb.map(linear);
      const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
      const [x, y, z] = [(0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b, (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883].map(f);
      return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
    };
    const difference = (a, b) => Math.hypot(...lab(a).map((v, i) => v - lab(b)[i]));
    const weak = [];
    for (const { label, rgb } of samples) {
      if (contrast(rgbOf(colours.none), rgb) < 3) weak.push(`${label}: unmapped ${contrast(rgbOf(colours.none), rgb).toFixed(2)}:1`);
      for (const [name, hex] of Object.entries(colours)) {
        if (name !== 'none' && difference(rgbOf(hex), rgb) < 30) weak.push(`${label}: ${name} ΔE ${difference(rgbOf(hex), rgb).toFixed(0)}`);
      }
    }
    expect(weak).toEqual([]);
  });
});

describe('tooltips', () => {
  it('lets the uptime follow the clock while the tooltip is up', async () => {
    await context.clock.install();
    const main = await openMain();
    await main.clock.pauseAt(Date.now() + 1000);
    await hub.emit('connection-update', kRiding);
    const trainer = main.locator('[data-device="trainer"]');
    await expect.poll(() => trainer.getAttribute('data-status')).toBe('connected');
    const tip = await restOn(main, trainer);
    await expect.poll(() => tip.textContent()).toBe('Trainer connected via FTMS • uptime 0s');
    await main.clock.runFor(15 * 1000);
    await expect.poll(() => tip.textContent()).toBe('Trainer connected via FTMS • uptime 15s');
    await main.clock.runFor(60 * 1000);
    await expect.poll(() => tip.textContent()).toBe('Trainer connected via FTMS • uptime 1m');
  });

  it('puts each zone of the Time in Zones tooltip on a line of its own', async () => {
    const main = await openMain();
    for (const zone of [1, 1, 4]) {
      await hub.emit('gearbox-update', { ...kGearbox(5), zone_index: zone });
      await hub.emit('telemetry-update', reading(200));
    }
    const strip = main.locator('[data-zones="ride"]');
    await expect.poll(() => strip.locator('.shares span').count()).toBe(2);
    await strip.hover();
    const tip = main.getByRole('tooltip');
    await tip.waitFor();
    expect(await tip.textContent()).toMatch(/^Z2: \d\d:\d\d \(\d+%\)\nZ5: \d\d:\d\d \(\d+%\)$/);
    expect(await linesOf(tip)).toBe(2);
  });
});

describe('power chart', () => {
  it('holds its hover box beside the cursor line, on the left near the right edge', async () => {
    const main = await openMain();
    for (const watts of [120, 160, 200, 240]) {
      await hub.emit('gearbox-update', { ...kGearbox(5), current_watts: 180 });
      await hub.emit('telemetry-update', reading(watts));
    }
    const chart = main.locator('[data-card="chart"]');
    await chart.getByText('Acquiring power data...').waitFor({ state: 'detached' });
    const over = await chart.locator('.u-over').boundingBox();
    const frame = await chart.boundingBox();
    const hover = chart.locator('.hover');
    for (const at of [0.3, 0.999]) {
      const x = over.x + over.width * at;
      await main.mouse.move(x, over.y + over.height / 2);
      await hover.waitFor();
      await expect
        .poll(async () => {
          const box = await hover.boundingBox();
          const gap = at < 0.5 ? box.x - x : x - (box.x + box.width);
          return gap >= 0 && gap <= 8 && box.x >= frame.x && box.x + box.width <= frame.x + frame.width;
        }, `pointer at ${at} of the plot`)
        .toBe(true);
    }
  });
});

describe('gear cues in bridge mode', () => {
  // Sound behaviour: in bridge mode the gearbox stands still while the DirCon server shifts, so the
  // arrow and the pulse follow "virtual-gear-update", and the HUD names the virtual gear.
  it('sound behaviour: the drawing\'s arrow follows the virtual gear, not the gearbox', async () => {
    await context.clock.install();
    hub.config = { ...hub.config, app_mode: 'bridge' };
    const main = await openMain();
    await main.clock.pauseAt(Date.now() + 1000);
    const arrow = main.locator('.caption-row .arrow');
    const gear = (rear, cog) => ({ front: 1, rear, chainring: 50, cog, ratio: 50 / cog });
    await hub.emit('virtual-gear-update', gear(6, 15));
    await expect.poll(() => main.locator('.caption').textContent()).toBe('50×15');
    expect(await arrow.count()).toBe(0);
    await hub.emit('virtual-gear-update', gear(7, 14));
    await expect.poll(() => arrow.textContent()).toBe('▲');
    expect(await main.locator('.caption.gear-pulse').count()).toBe(1);
    await main.clock.runFor(600);
    await expect.poll(() => arrow.count()).toBe(0);
    await hub.emit('virtual-gear-update', gear(5, 17));
    await expect.poll(() => arrow.textContent()).toBe('▼');
    await main.clock.runFor(600);
    await hub.emit('gearbox-update', kGearbox(9));
    await hub.emit('gearbox-update', kGearbox(12));
    await main.clock.runFor(50);
    expect(await arrow.count()).toBe(0);
  });

  it('sound behaviour: the HUD names the virtual gear in bridge mode, also after a switch in the main window', async () => {
    const overlay = await hub.open(context, '/overlay');
    await hub.waitFor(listening('virtual-gear-update', 'overlay'));
    const gear = overlay.locator('[data-metric="gear"]');
    await expect.poll(() => gear.textContent()).toBe('G1/24');
    const main = await openMain();
    await main.getByRole('group', { name: 'Mode' }).getByRole('button', { name: 'Bridge' }).click();
    // The gear the server starts in: first ring, middle cog.
    await expect.poll(() => gear.textContent()).toBe('34×17');
    await hub.emit('virtual-gear-update', { front: 1, rear: 7, chainring: 50, cog: 14, ratio: 50 / 14 });
    await expect.poll(() => gear.textContent()).toBe('50×14');
    await hub.emit('gearbox-update', kGearbox(4));
    await main.getByRole('group', { name: 'Mode' }).getByRole('button', { name: 'Standalone' }).click();
    await expect.poll(() => gear.textContent()).toBe('G5/24');
  });
});

describe('start', () => {
  // Sound behaviour: the band and the "Ready to connect" card wait for the backend's word on the
  // devices, so that a start does not flash "disconnected" from the placeholder state.
  it('sound behaviour: says nothing of the devices until the backend has', async () => {
    let answer;
    hub.on('get_connection_status', () => new Promise((resolve) => (answer = resolve)));
    await seedStorage(context, { tandrel_onboarding_done: '1' });
    const main = await hub.open(context, '/');
    await hub.waitFor(() => hub.called('updater|check').length > 0 && hub.called('get_gearbox_state').length > 0 && answer);
    await main.locator('footer.statusbar').waitFor();
    expect(await main.locator('[data-banner]').count()).toBe(0);
    expect(await main.getByText('Ready to connect').count()).toBe(0);
    expect(await main.locator('[data-skeleton]').count()).toBe(1);
    answer(connectionStatus());
    await expect.poll(() => main.locator('[data-banner] .message').textContent()).toBe('Square disconnected  ·  Trainer disconnected');
    await main.getByText('Ready to connect').waitFor();
  });

  it('takes an update that comes before the status read, and not the older read after it', async () => {
    let answer;
    hub.on('get_connection_status', () => new Promise((resolve) => (answer = resolve)));
    await seedStorage(context, { tandrel_onboarding_done: '1' });
    const main = await hub.open(context, '/');
    await hub.waitFor(() => answer && listening('connection-update')());
    await hub.emit('connection-update', kLooking);
    await expect.poll(() => main.locator('[data-device="trainer"]').getAttribute('data-status')).toBe('scanning');
    answer(connectionStatus());
    await main.locator('[data-card="gear"]').waitFor();
    expect(await main.locator('[data-device="square"]').getAttribute('data-status')).toBe('connected');
    expect(await main.locator('[data-banner]:not([data-banner="connected"])').count()).toBe(0);
  });
});

describe('lined up', () => {
  it('spans the ratio table\'s footer over the table and lines up the power fields\' boxes', async () => {
    const settings = await hub.open(context, '/settings');
    await settings.getByRole('tab', { name: /^Drivetrain/ }).click();
    const table = await settings.locator('table.ratios').boundingBox();
    const footer = await settings.locator('.ratio-footer').boundingBox();
    expect(Math.abs(footer.x + footer.width - (table.x + table.width))).toBeLessThanOrEqual(1);
    expect(await settings.locator('.ratio-footer').textContent()).toMatch(/22 gears \(2×11\)\s*Range: 1\.21 – 4\.55/);

    await settings.getByRole('tab', { name: /^Power/ }).click();
    const boxes = await settings.locator('#panel-power .field-row .spin-input').evaluateAll((list) =>
      list.map((e) => Math.round(e.getBoundingClientRect().left))
    );
    expect(boxes).toHaveLength(8);
    expect(new Set(boxes).size).toBe(1);
  });
});
