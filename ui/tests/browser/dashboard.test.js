// The main window's dashboard with the mocked channel: live metrics, target, ride statistics and
// summary, chart, gear view, modes and cycling apps, the connection band, the status bar, the scan
// dialog and the onboarding.
import { beforeEach, describe, expect, it } from 'vitest';
import { connectionStatus as status, kGearbox } from './support/hub.js';
import { kClipboard, pauseClock, seedStorage, usePages } from './support/pages.js';

const pages = usePages({ permissions: kClipboard });
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
  hub.config = { ...hub.config, ...kRiderConfig };
});

const kZones = [
  { name: 'Recovery', max_pct: 0.6 },
  { name: 'Endurance', max_pct: 0.75 },
  { name: 'Tempo', max_pct: 0.88 },
  { name: 'Sweet Spot', max_pct: 0.95 },
  { name: 'Threshold', max_pct: 1.05 },
  { name: 'VO2 Max', max_pct: 1.2 },
  { name: 'Anaerobic', max_pct: 9.99 }
];
const kSquare24 = [133, 115, 101, 90, 81, 72, 65, 60, 54, 49, 45, 42, 38, 35, 33, 31, 29, 27, 25, 24, 22, 21, 19, 18];
const kRiderConfig = {
  zones: kZones,
  rider_weight_kg: 75,
  gear_mode: 'sim',
  cycling_app: 'Zwift',
  drivetrain_chainrings: [34, 50],
  drivetrain_cassette: [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11],
  drivetrain_profiles: {}
};

const hex = (h) => `rgb(${[1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)).join(', ')})`;
const kColours = {
  accent: hex('#00d4ff'),
  connected: hex('#4ade80'),
  warning: hex('#facc15'),
  error: hex('#f87171'),
  reconnecting: hex('#60a5fa'),
  zone1: hex('#4ade80'),
  zone4: hex('#f87171')
};

const bothConnected = status({ square_connected: true, trainer_connected: true, square_status: 'connected', trainer_status: 'connected', trainer_name: 'KICKR CORE' });
const telemetry = (power, over = {}) => ({ power_watts: power, cadence_rpm: 90, speed_kmh: 32.4, heart_rate: 0, ...over });

const seed = (entries) => seedStorage(context, entries);

// The main page past its onboarding, its dashboard loaded and listening.
async function openMain(connection = bothConnected) {
  await seed({ tandrel_onboarding_done: '1' });
  const page = await hub.open(context, '/');
  await hub.waitFor(() => hub.called('connect_square').length > 0);
  await hub.waitFor(() => hub.called('event|listen').some((c) => c.args.event === 'gearbox-update'));
  await page.locator('[data-skeleton]').waitFor({ state: 'detached' });
  if (connection) await hub.emit('connection-update', connection);
  return page;
}

const colourOf = (locator) => locator.evaluate((e) => getComputedStyle(e).color);
const text = (locator) => locator.textContent().then((t) => t.replace(/\s+/g, ' ').trim());
// The toasts besides the ones that announce a connection. A toast leaves after seconds of the page's
// clock: a test that reads toasts pauses the clock.
const toastTexts = async (page) =>
  (await page.locator('[data-toast-id]:not(.exiting) .message').allTextContents()).filter((t) => !t.endsWith(' connected'));
const commandsAfter = (start) => hub.calls.slice(start).filter((c) => !c.command.includes('|') && c.command !== 'log_from_frontend' && c.command !== 'get_config');

// The tooltip shows once the pointer has rested 300 ms; on a paused clock the test runs that rest.
const kTooltipRestMs = 300;

async function tooltipOf(page, locator, { pausedClock = false } = {}) {
  await page.mouse.move(0, 0);
  await locator.hover();
  if (pausedClock) await page.clock.runFor(kTooltipRestMs);
  const tip = page.getByRole('tooltip');
  await tip.waitFor();
  const value = await tip.textContent();
  await page.mouse.move(0, 0);
  return value;
}

// What a rider sees on resting the pointer on `locator` (on a paused clock): the titles along the
// elements under the pointer, which the browser would draw as tooltips of its own, and the texts of
// the page's tooltips.
async function tooltipsOver(page, locator) {
  await page.mouse.move(0, 0);
  await locator.hover();
  const titles = await locator.evaluate((e) => {
    const box = e.getBoundingClientRect();
    const found = [];
    for (let a = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2); a; a = a.parentElement) {
      if (a.hasAttribute('title')) found.push(a.getAttribute('title'));
    }
    return found;
  });
  await page.clock.runFor(kTooltipRestMs);
  await page.getByRole('tooltip').waitFor();
  const tips = await page.getByRole('tooltip').allTextContents();
  await page.mouse.move(0, 0);
  return { titles, tips };
}

describe('loading', () => {
  const fail = (command) => hub.on(command, () => {
    throw `${command} refused`;
  });

  it.each([
    { failing: ['get_config'], card: 'Failed to load configuration' },
    { failing: ['get_config', 'get_gearbox_state'], card: 'Failed to load app state' },
    { failing: ['get_gearbox_state'], card: null }
  ])('shows what failed to load ($failing), and the placeholder gearbox when only the gearbox failed', async (c) => {
    for (const command of c.failing) fail(command);
    await seed({ tandrel_onboarding_done: '1' });
    const page = await hub.open(context, '/');
    await page.locator('[data-skeleton]').waitFor({ state: 'detached' });
    await hub.waitFor(() => hub.called('updater|check').length > 0);
    for (const command of c.failing) {
      const line = command === 'get_config' ? 'Failed to load config:' : 'Failed to load gearbox state:';
      await hub.waitFor(() => hub.called('log_from_frontend').some((l) => l.args.message.startsWith(line)));
    }
    await hub.emit('connection-update', bothConnected);
    if (c.card) {
      const card = page.getByRole('alert').filter({ hasText: 'Something went wrong' });
      await card.waitFor();
      expect(await text(card)).toContain(c.card);
      expect(await card.getByRole('button', { name: 'Retry' }).count()).toBe(1);
    } else {
      await page.locator('[data-card="gear"]').waitFor();
      expect(await text(page.locator('[data-card="gear"]'))).toContain('1/24');
      expect(await text(page.locator('[data-card="gear"]'))).toContain('Recovery');
      expect(await page.getByText('Something went wrong').count()).toBe(0);
    }
  });

  it('offers to connect while both devices are disconnected', async () => {
    const page = await openMain(null);
    await page.getByText('Connect your devices to start riding.').waitFor();
    expect(await page.getByText('Arrow keys: gear up/down · left/right for fine adjust · Ctrl+, settings', { exact: true }).count()).toBe(1);
    const before = hub.called('connect_square').length;
    await page.getByRole('button', { name: 'Connect Square' }).click();
    await hub.waitFor(() => hub.called('connect_square').length === before + 1);
    await page.getByRole('button', { name: 'Scan for Trainer' }).click();
    await page.getByRole('dialog', { name: 'Scan for Trainers' }).waitFor();
  });
});

describe('live metrics', () => {
  it('shows dashes without units while the trainer is away, and the heart rate all the same', async () => {
    const page = await openMain(status({ square_connected: true, square_status: 'connected' }));
    await hub.emit('telemetry-update', telemetry(0, { heart_rate: 120 }));
    const metrics = page.getByRole('region', { name: 'Live metrics' });
    await metrics.locator('[data-card="heart-rate"]').waitFor();
    for (const card of ['power', 'cadence', 'speed']) {
      expect(await text(metrics.locator(`[data-card="${card}"] .value`))).toBe('---');
      expect(await metrics.locator(`[data-card="${card}"] .unit`).count()).toBe(0);
    }
    expect(await metrics.locator('.wkg').count()).toBe(0);
    await expect.poll(() => text(metrics.locator('[data-card="heart-rate"] .value'))).toBe('120');
    expect(await colourOf(metrics.locator('[data-card="heart-rate"] .value'))).toBe(kColours.error);
    expect(await metrics.evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length)).toBe(4);
  });

  it('glides to the readings, with units, W/kg, and the accent colour for power', async () => {
    const page = await openMain();
    await hub.emit('telemetry-update', telemetry(240));
    const metrics = page.getByRole('region', { name: 'Live metrics' });
    await expect.poll(() => text(metrics.locator('[data-card="power"]'))).toBe('Power 240 W 3.2 W/kg');
    await expect.poll(() => text(metrics.locator('[data-card="cadence"]'))).toBe('Cadence 90 rpm');
    await expect.poll(() => text(metrics.locator('[data-card="speed"]'))).toBe('Speed 32.4 km/h');
    expect(await colourOf(metrics.locator('[data-card="power"] .value'))).toBe(kColours.accent);
    expect(await metrics.locator('[data-card="heart-rate"]').count()).toBe(0);
    expect(await metrics.evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length)).toBe(3);
    expect(await tooltipOf(page, metrics.locator('[data-card="power"]'))).toBe('Live power from trainer');
  });

  it('glows for a second on a new highest power, but not on the first reading', async () => {
    await pauseClock(context);
    const page = await openMain();
    const glow = () => page.locator('[data-card="power"] .value').evaluate((e) => e.classList.contains('peak-glow'));
    const steps = [
      [150, false],
      [200, true],
      [180, true],
      [250, true]
    ];
    for (const [watts, glowing] of steps) {
      await hub.emit('telemetry-update', telemetry(watts));
      await page.clock.runFor(10);
      expect(await glow(), `${watts} W`).toBe(glowing);
    }
    // A second after the last new highest.
    await page.clock.runFor(989);
    expect(await glow()).toBe(true);
    await page.clock.runFor(1);
    expect(await glow()).toBe(false);
  });
});

describe('target card', () => {
  it('shows the target in its zone colour with the share of FTP and the marker on a bar to 150 %', async () => {
    const page = await openMain();
    await hub.emit('gearbox-update', { ...kGearbox(5), current_watts: 150, zone_index: 1, ftp: 200 });
    const card = page.locator('[data-card="target"]');
    await expect.poll(() => text(card.locator('.head'))).toBe('150W Endurance · 75% FTP');
    expect(await colourOf(card.locator('.watts'))).toBe(kColours.zone1);
    const bar = page.getByRole('img', { name: 'Power zone: Endurance' });
    const opacities = await bar.locator('.segment').evaluateAll((s) => s.map((e) => getComputedStyle(e).opacity));
    expect(opacities).toEqual(['0.35', '1', '0.35', '0.35', '0.35', '0.35', '0.35']);
    // The segments span their zones: the first 0..0.6 of 1.5 = 40 %.
    const widths = await bar.locator('.segment').evaluateAll((s) => s.map((e) => e.style.width));
    expect(parseFloat(widths[0])).toBeCloseTo(40);
    expect(parseFloat(widths[6])).toBeCloseTo(20);
    expect(await card.locator('.marker').evaluate((e) => e.style.left)).toBe('50%');

    const cases = [
      { state: { current_watts: 400, zone_index: 4, ftp: 200 }, head: '400W Threshold · 200% FTP', marker: '100%' },
      { state: { current_watts: 0, zone_index: 0, ftp: 200 }, head: '0W Recovery · 0% FTP', marker: null },
      { state: { current_watts: 120, zone_index: 1, ftp: 0 }, head: '120W Endurance', marker: '40%' },
      { state: { current_watts: 120, zone_index: 9, ftp: 200 }, head: '120W · 60% FTP', marker: '40%' }
    ];
    for (const c of cases) {
      await hub.emit('gearbox-update', { ...kGearbox(5), ...c.state });
      await expect.poll(() => text(card.locator('.head')), JSON.stringify(c.state)).toBe(c.head);
      const marker = card.locator('.marker');
      expect(await marker.count()).toBe(c.marker ? 1 : 0);
      if (c.marker) expect(await marker.evaluate((e) => e.style.left)).toBe(c.marker);
    }
    // A zone beyond the configured ones: no segment at full opacity.
    expect(await bar.locator('.segment').evaluateAll((s) => s.filter((e) => getComputedStyle(e).opacity === '1').length)).toBe(0);
  });

  // Sound behaviour: the card's tooltip is the only one on a zone's name, and holds the name that
  // its share of the bar cuts short.
  it('sound behaviour: names a zone its share cuts short in the card\'s one tooltip', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, zones: kZones.map((z) => (z.name === 'VO2 Max' ? { ...z, max_pct: 1.47 } : z)) };
    const page = await openMain();
    const names = page.locator('[data-card="target"] .names span');
    const short = names.filter({ hasText: 'Anaerobic' });
    expect(await short.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    expect(await tooltipsOver(page, short)).toEqual({ titles: [], tips: ['Anaerobic\nCurrent target wattage'] });
    expect(await tooltipsOver(page, names.filter({ hasText: 'Recovery' }))).toEqual({ titles: [], tips: ['Current target wattage'] });
  });
});

describe('ride statistics', () => {
  it('counts a ride, shows its row, and after 30 zero readings its summary until a new session', async () => {
    await pauseClock(context);
    const page = await openMain();
    await hub.emit('gearbox-update', { ...kGearbox(5), zone_index: 1 });
    for (let i = 0; i < 40; i++) {
      await hub.emit('telemetry-update', telemetry(i < 20 ? 200 : 300));
      await page.clock.runFor(1000);
    }
    const row = page.locator('[data-card="ride-stats"]');
    await row.waitFor();
    const cells = await row.locator('.cell').allTextContents();
    expect(cells).toEqual(['Ride Time00:40', 'Avg250W', 'NP251W', 'TSS2']);
    expect(await text(row.locator('.shares'))).toBe('100%');
    expect(await colourOf(row.locator('.shares span'))).toBe(kColours.zone1);
    expect(await tooltipOf(page, row.locator('.strip'), { pausedClock: true })).toBe('Z2: 00:40 (100%)');
    // The chart has its samples; the gear view is shown.
    expect(await page.getByText('Acquiring power data...').count()).toBe(0);
    expect(await page.locator('[data-card="chart"] canvas').count()).toBeGreaterThan(0);

    for (let i = 0; i < 30; i++) {
      await hub.emit('telemetry-update', telemetry(0));
      await page.clock.runFor(1000);
    }
    const summary = page.getByRole('region', { name: 'Session Summary' });
    await summary.waitFor();
    expect(await page.locator('[data-card="gear"]').count()).toBe(0);
    expect(await page.locator('[data-card="chart"]').count()).toBe(0);
    expect(await text(summary.locator('.sub'))).toBe('Ride complete');
    const boxes = await summary.locator('.box').evaluateAll((b) => b.map((e) => [...e.children].map((c) => c.textContent.trim()).join(' ')));
    // 40 readings of 200 and 300 W and 29 counted zero readings, a second each: 10000 J in 69 s.
    expect(boxes).toEqual(['Duration 01:09', 'Avg Power 145W 1.9 W/kg', 'Max Power 300W 4.0 W/kg', 'NP 210W']);
    expect(await text(summary.locator('.tss'))).toBe('Training Stress Score 2 Easy');
    expect(await colourOf(summary.locator('.tss-value'))).toBe(kColours.accent);
    const columns = await summary.locator('.column').allTextContents();
    expect(columns).toHaveLength(7);
    expect(columns[1]).toBe('01:09 100%');
    expect(columns[0]).toBe('00:00 0%');
    expect(await text(summary.locator('.bar'))).toBe('100%');

    await summary.getByRole('button', { name: 'New Session' }).click();
    await page.locator('[data-card="gear"]').waitFor();
    expect(await page.locator('[data-card="ride-stats"]').count()).toBe(0);
  });

  // The page as a minimised window has it: hidden, so the ride time's ticker pauses.
  const setHidden = (page, hidden) =>
    page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);

  it('sound behaviour: a ride that ends while the window is hidden keeps its whole ride time, and the zone times add up to it', async () => {
    await pauseClock(context);
    const page = await openMain();
    // Readings every 750 ms: 100 in zone 2 and 98 in zone 4, the first ones while the page shows.
    const reading = async (power, zone) => {
      await hub.emit('gearbox-update', { ...kGearbox(5), zone_index: zone });
      await hub.emit('telemetry-update', telemetry(power));
      await page.clock.runFor(750);
    };
    for (let i = 0; i < 10; i++) await reading(200, 1);
    await page.locator('[data-card="ride-stats"]').waitFor();
    await setHidden(page, true);
    for (let i = 10; i < 100; i++) await reading(200, 1);
    for (let i = 0; i < 98; i++) await reading(300, 3);
    // 30 s of zero power ends the ride at its 40th zero reading, 237 readings after the first.
    for (let i = 0; i < 40; i++) await reading(0, 0);
    await setHidden(page, false);
    const summary = page.getByRole('region', { name: 'Session Summary' });
    await summary.waitFor();
    // 237 × 0.75 s = 177.75 s.
    expect(await text(summary.locator('.box .value').first())).toBe('02:57');
    const columns = await summary.locator('.column span:first-child').allTextContents();
    const seconds = columns.map((t) => t.split(':').reduce((m, s) => m * 60 + Number(s), 0));
    expect(seconds.reduce((sum, s) => sum + s, 0)).toBe(177);
    // The TSS of that ride time at the normalised power shown: (NP / FTP)² × 177 / 3600 × 100.
    const np = Number((await text(summary.locator('.box .value').nth(3))).replace('W', ''));
    const tss = Number(await text(summary.locator('.tss-value')));
    expect(Math.abs(tss - ((np / 200) ** 2 * 177 * 100) / 3600)).toBeLessThan(1);
  });

  it('labels summary segments above 8 % only, and reads --- W/kg without a weight', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, rider_weight_kg: 0 };
    const page = await openMain();
    // 8 of 100 counted seconds in zone 4, the rest (the 29 counted zero readings too) in zone 1.
    for (let i = 0; i < 71; i++) {
      await hub.emit('gearbox-update', { ...kGearbox(5), zone_index: i < 8 ? 4 : 1 });
      await hub.emit('telemetry-update', telemetry(200));
      await page.clock.runFor(1000);
    }
    for (let i = 0; i < 30; i++) {
      await hub.emit('telemetry-update', telemetry(0));
      await page.clock.runFor(1000);
    }
    const summary = page.getByRole('region', { name: 'Session Summary' });
    await summary.waitFor();
    const labels = await summary.locator('.bar span').allTextContents();
    expect(labels).toEqual(['92%', '']);
    expect(await summary.locator('.wkg').allTextContents()).toEqual(['--- W/kg', '--- W/kg']);
  });
});

describe('power chart', () => {
  it('waits for data, then draws the samples and shows them under the pointer', async () => {
    await pauseClock(context);
    const page = await openMain();
    const chart = page.locator('[data-card="chart"]');
    await chart.getByText('Acquiring power data...').waitFor();
    await chart.locator('canvas').waitFor();
    expect(await chart.evaluate((e) => e.getBoundingClientRect().height)).toBe(180);
    // A reading a second: the samples lie at 0, 1 and 2 s.
    for (const watts of [100, 150, 200]) {
      await hub.emit('gearbox-update', { ...kGearbox(5), current_watts: 180 });
      await hub.emit('telemetry-update', telemetry(watts));
      if (watts < 200) await page.clock.runFor(1000);
    }
    await chart.getByText('Acquiring power data...').waitFor({ state: 'detached' });
    const box = await chart.locator('.u-over').boundingBox();
    // Over the samples, away from the toasts at the window's right edge.
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2);
    const hover = chart.locator('.hover');
    await hover.waitFor();
    // The sample nearest the pointer, at 1.6 s of the 2 s shown.
    expect(await hover.locator('span').allTextContents()).toEqual(['2s', '200W', 'Target: 180W']);
    expect(await colourOf(hover.locator('.power'))).toBe(kColours.accent);
    await page.mouse.move(0, 0);
    await hover.waitFor({ state: 'detached' });
  });
});

describe('power chart axis', () => {
  // Sound behaviour: a flat line keeps off the top, under a label of its own, and 0 W stays labelled.
  it('Sound behaviour: labels the power from 0 W to a step above a flat 200 W line, every label whole', async () => {
    await pauseClock(context);
    // The texts of the chart's last drawing, where the charting library writes them on its canvas.
    await context.addInitScript(() => {
      const { clearRect, fillText } = CanvasRenderingContext2D.prototype;
      window.chartTexts = [];
      CanvasRenderingContext2D.prototype.clearRect = function (x, y, w, h) {
        if (x === 0 && y === 0 && w === this.canvas.width && h === this.canvas.height) window.chartTexts = [];
        return clearRect.call(this, x, y, w, h);
      };
      CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
        window.chartTexts.push({ text: String(text), y, height: this.canvas.height });
        return fillText.call(this, text, x, y, ...rest);
      };
    });
    const page = await openMain();
    await page.setViewportSize({ width: 1366, height: 768 });
    const chart = page.locator('[data-card="chart"]');
    await chart.locator('canvas').waitFor();
    for (let i = 0; i < 20; i++) {
      await hub.emit('telemetry-update', telemetry(200));
      await page.clock.runFor(1000);
    }
    await chart.getByText('Acquiring power data...').waitFor({ state: 'detached' });
    const texts = await page.evaluate(() => window.chartTexts);
    const power = texts.filter((t) => !t.text.endsWith('s'));
    expect(power.map((t) => Number(t.text))).toEqual([0, 100, 200, 300]);
    // 11 px labels centred on their step lie wholly on the canvas.
    expect(texts.filter((t) => t.y - 6 < 0 || t.y + 6 > t.height)).toEqual([]);
  });
});

describe('gear view', () => {
  it('shows the gearbox in standalone mode, with an arrow for a shift away from a gear above the first', async () => {
    await pauseClock(context);
    const page = await openMain();
    const card = page.locator('[data-card="gear"]');
    await hub.emit('gearbox-update', kGearbox(1));
    await page.clock.runFor(10);
    expect(await text(card)).toBe('Gear 2/24 Zone Endurance Ratio 1.50');
    expect(await card.locator('.arrow').count()).toBe(0);
    await hub.emit('gearbox-update', kGearbox(0));
    await page.clock.runFor(10);
    expect(await card.locator('.arrow').textContent()).toBe('▼');
    expect(await card.locator('.gear-pulse').count()).toBe(1);
    await page.clock.runFor(600);
    expect(await card.locator('.arrow').count()).toBe(0);
    await hub.emit('gearbox-update', kGearbox(1));
    await page.clock.runFor(10);
    expect(await card.locator('.arrow').count()).toBe(0);
    await hub.emit('gearbox-update', kGearbox(2));
    await page.clock.runFor(400);
    await hub.emit('gearbox-update', kGearbox(3));
    // Shown until 600 ms after the last change.
    await page.clock.runFor(599);
    expect(await card.locator('.arrow').textContent()).toBe('▲');
    await page.clock.runFor(1);
    expect(await card.locator('.arrow').count()).toBe(0);
    expect(await card.locator('.gear-pulse').count()).toBe(0);
    expect(await colourOf(card.locator('.zone'))).toBe(kColours.zone1);
  });

  it('has tooltips for gear, zone and ratio', async () => {
    const page = await openMain();
    await hub.emit('gearbox-update', kGearbox(4, 150));
    const card = page.locator('[data-card="gear"]');
    await expect.poll(() => text(card)).toContain('Gear 5/24');
    const columns = card.locator('.column');
    expect(await tooltipOf(page, columns.nth(0))).toBe('Current gear position');
    expect(await tooltipOf(page, columns.nth(1))).toBe('Training zone (75% FTP)');
    expect(await tooltipOf(page, columns.nth(2))).toBe('Virtual gear ratio');
  });

  // Sound behaviour: in bridge mode the drawing follows the DirCon server's virtual gear, and the
  // arrow keys leave the gearbox alone.
  it('sound behaviour: in bridge mode draws the virtual gear and the arrow keys send nothing', async () => {
    hub.config = { ...hub.config, app_mode: 'bridge' };
    hub.on('get_local_ip', () => '192.168.1.20');
    const page = await openMain();
    const caption = page.locator('.caption');
    // Before the server reports: the gear it starts in, first ring and middle cog.
    await expect.poll(() => caption.textContent()).toBe('34×17');
    await hub.waitFor(() => hub.called('event|listen').some((c) => c.args.event === 'virtual-gear-update'));
    await hub.emit('virtual-gear-update', { front: 1, rear: 8, chainring: 50, cog: 13, ratio: 3.85 });
    await expect.poll(() => caption.textContent()).toBe('50×13');
    // The gearbox's own changes do not move the drawing.
    await hub.emit('gearbox-update', kGearbox(20));
    await hub.settle(page);
    expect(await caption.textContent()).toBe('50×13');
    const before = hub.calls.length;
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']) await page.keyboard.press(key);
    await hub.settle(page);
    expect(hub.calls.slice(before).filter((c) => ['gear_up', 'gear_down', 'fine_adjust'].includes(c.command))).toEqual([]);
  });

  it('draws the controller layout with its gear count', async () => {
    hub.config = { ...hub.config, app_mode: 'bridge', drivetrain_chainrings: [100], drivetrain_cassette: kSquare24 };
    hub.on('get_local_ip', () => '192.168.1.20');
    const page = await openMain();
    await hub.emit('virtual-gear-update', { front: 0, rear: 0, chainring: 100, cog: 133, ratio: 0.75 });
    await expect.poll(() => page.locator('.caption').textContent()).toBe('Gear 1/24');
    expect(await page.locator('.card svg rect').count()).toBe(24);
  });
});

describe('modes and cycling apps', () => {
  const serverCommands = ['save_config', 'stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh'];
  const sequence = (start) => commandsAfter(start).filter((c) => serverCommands.includes(c.command)).map((c) => [c.command, c.args]);
  beforeEach(() => {
    for (const command of ['stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh']) hub.on(command, () => null);
    hub.on('get_local_ip', () => '192.168.1.20');
  });

  it('restarts the servers for a chosen app, in order', async () => {
    hub.config = { ...hub.config, app_mode: 'bridge' };
    const page = await openMain();
    const select = page.getByRole('combobox', { name: 'Cycling app' });
    let start = hub.calls.length;
    await select.selectOption('MyWhoosh');
    await hub.waitFor(() => sequence(start).length === 4);
    expect(sequence(start)).toEqual([
      ['save_config', { config: { ...hub.config, cycling_app: 'MyWhoosh' } }],
      ['stop_dircon', {}],
      ['start_dircon', { port: 36866, cyclingApp: 'MyWhoosh' }],
      ['start_mywhoosh', { port: 51234 }]
    ]);
    start = hub.calls.length;
    await select.selectOption('Rouvy');
    await hub.waitFor(() => sequence(start).length === 4);
    expect(sequence(start).map(([c, a]) => (c === 'save_config' ? [c, a.config.cycling_app] : [c, a]))).toEqual([
      ['save_config', 'Rouvy'],
      ['stop_dircon', {}],
      ['start_dircon', { port: 36866, cyclingApp: 'Rouvy' }],
      ['stop_mywhoosh', {}]
    ]);
  });

  it('sound behaviour: switching to bridge serves the stored app, switching to standalone stops the servers', async () => {
    hub.config = { ...hub.config, cycling_app: 'MyWhoosh' };
    const page = await openMain();
    const mode = page.getByRole('group', { name: 'Mode' });
    expect(await colourOf(mode.getByRole('button', { name: 'Standalone' }))).toBe(kColours.accent);
    let start = hub.calls.length;
    await mode.getByRole('button', { name: 'Bridge' }).click();
    await hub.waitFor(() => sequence(start).length === 4);
    expect(sequence(start).map(([c, a]) => (c === 'save_config' ? [c, a.config.app_mode] : [c, a]))).toEqual([
      ['save_config', 'bridge'],
      ['stop_dircon', {}],
      ['start_dircon', { port: 36866, cyclingApp: 'MyWhoosh' }],
      ['start_mywhoosh', { port: 51234 }]
    ]);
    // The bridge controls at once, the address when it comes.
    await page.getByText('Pair as trainer · 192.168.1.20').waitFor();
    expect(await colourOf(mode.getByRole('button', { name: 'Bridge' }))).toBe(kColours.accent);
    // A click on the current mode saves but restarts nothing.
    start = hub.calls.length;
    await mode.getByRole('button', { name: 'Bridge' }).click();
    await hub.waitFor(() => sequence(start).length === 1);
    await hub.settle(page);
    expect(sequence(start).map(([c]) => c)).toEqual(['save_config']);
    start = hub.calls.length;
    await mode.getByRole('button', { name: 'Standalone' }).click();
    await hub.waitFor(() => sequence(start).length === 3);
    expect(sequence(start).map(([c]) => c)).toEqual(['save_config', 'stop_dircon', 'stop_mywhoosh']);
    await page.getByRole('combobox', { name: 'Cycling app' }).waitFor({ state: 'detached' });
  });

  it('sound behaviour: a server that cannot start is shown as an error toast', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, app_mode: 'bridge' };
    hub.on('start_dircon', () => {
      throw 'Failed to bind 0.0.0.0:36866: Address already in use';
    });
    hub.on('start_mywhoosh', () => {
      throw 'Failed to bind 0.0.0.0:51234: Address already in use';
    });
    const page = await openMain();
    await page.getByRole('combobox', { name: 'Cycling app' }).selectOption('MyWhoosh');
    await expect.poll(() => toastTexts(page)).toEqual([
      'DirCon server failed to start: Failed to bind 0.0.0.0:36866: Address already in use',
      'MyWhoosh Link server failed to start: Failed to bind 0.0.0.0:51234: Address already in use'
    ]);
    expect(await page.locator('[data-toast-id]').filter({ hasText: 'DirCon' }).getAttribute('class')).toContain('error');
  });

  it('Sound behaviour: a server that cannot start at start-up is shown to the rider', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, app_mode: 'bridge', cycling_app: 'MyWhoosh' };
    // The backend hands the start-up attempt's failures out once.
    let failures = [
      { server: 'DirCon', error: 'Failed to bind 0.0.0.0:36866: Address already in use' },
      { server: 'MyWhoosh Link', error: 'Failed to bind 0.0.0.0:51234: Address already in use' }
    ];
    hub.on('take_server_start_failures', () => {
      const taken = failures;
      failures = [];
      return taken;
    });
    const page = await openMain();
    await expect.poll(() => toastTexts(page)).toEqual([
      'DirCon server failed to start: Failed to bind 0.0.0.0:36866: Address already in use',
      'MyWhoosh Link server failed to start: Failed to bind 0.0.0.0:51234: Address already in use'
    ]);
    expect(await page.locator('[data-toast-id]').filter({ hasText: 'MyWhoosh Link' }).getAttribute('class')).toContain('error');
    expect(hub.called('take_server_start_failures').map((c) => c.label)).toEqual(['main']);
    // Nothing was restarted to find out, and a reload tells nothing again.
    expect(hub.called('start_dircon')).toEqual([]);
    await page.reload();
    await hub.waitFor(() => hub.called('take_server_start_failures').length === 2);
    await hub.settle(page);
    expect(await toastTexts(page)).toEqual([]);
  });

  it('tells a failed mode save, toggles the gear mode and pins the HUD', async () => {
    await pauseClock(context);
    const page = await openMain();
    hub.on('save_config', () => {
      throw 'disk full';
    });
    await page.getByRole('button', { name: 'Bridge' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['Failed to save mode']);
    expect(hub.called('start_dircon')).toEqual([]);
    hub.on('save_config', ({ config }) => {
      hub.config = config;
      return null;
    });

    const toggle = page.locator('[data-control="gear-mode"]');
    expect(await toggle.textContent()).toBe('SIM');
    expect(await tooltipOf(page, toggle, { pausedClock: true })).toBe('SIM = virtual gearing (click to toggle)');
    for (const [from, to] of [['sim', 'erg'], ['erg', 'sim'], ['ERG', 'erg']]) {
      hub.config = { ...hub.config, gear_mode: from };
      const start = hub.called('save_config').length;
      await toggle.click();
      await hub.waitFor(() => hub.called('save_config').length === start + 1);
      expect(hub.called('save_config').at(-1).args.config.gear_mode, from).toBe(to);
    }
    await expect.poll(() => toggle.textContent()).toBe('ERG');
    expect(await tooltipOf(page, toggle, { pausedClock: true })).toBe('ERG = fixed power target (click to toggle)');

    const pin = page.getByRole('button', { name: 'Pin HUD' });
    expect(await tooltipOf(page, pin, { pausedClock: true })).toBe('Show always-on-top overlay HUD');
    await pin.click();
    const unpin = page.getByRole('button', { name: 'Unpin HUD' });
    await unpin.waitFor();
    expect(hub.windows.overlay.visible).toBe(true);
    expect(await colourOf(unpin)).toBe(kColours.accent);
    await hub.emit('overlay-unpinned');
    await pin.waitFor();

    await hub.emit('gearbox-update', { ...kGearbox(3), is_ramping: true });
    await page.getByText('RAMPING', { exact: true }).waitFor();
    expect(await colourOf(page.getByText('RAMPING', { exact: true }))).toBe(kColours.accent);
  });

  it('names the drivetrain preset, saves a chosen one and copies the address', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, app_mode: 'bridge', drivetrain_chainrings: [100], drivetrain_cassette: kSquare24 };
    const page = await openMain();
    const preset = page.getByRole('combobox', { name: 'Drivetrain preset' });
    await expect.poll(() => preset.locator('option').first().textContent()).toBe('Square 24-speed');
    expect(await preset.inputValue()).toBe('Square 24-speed');
    await preset.selectOption('GRX 1x42');
    await hub.waitFor(() => hub.called('save_config').length > 0);
    expect(hub.called('save_config').at(-1).args.config).toMatchObject({ drivetrain_chainrings: [42], drivetrain_cassette: [51, 45, 39, 33, 28, 24, 21, 18, 15, 12, 10] });
    expect(hub.called('start_dircon')).toEqual([]);
    await hub.emit('config-updated', { ...hub.config, drivetrain_chainrings: [40, 41] });
    await expect.poll(() => preset.locator('option').first().textContent()).toBe('Custom');

    await page.getByRole('button', { name: '192.168.1.20' }).click();
    await expect.poll(() => toastTexts(page)).toContain('IP copied to clipboard');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('192.168.1.20');
    hub.on('get_local_ip', () => {
      throw 'no route';
    });
    await hub.emit('config-updated', { ...hub.config });
    await page.getByRole('button', { name: 'unknown' }).waitFor();
  });
});

describe('connection band and status bar', () => {
  const band = (page) => page.locator('[data-banner]');
  // How long the band says "Connected".
  const kConnectedMs = 1500;

  it('says what is down or reconnecting, in the phase\'s colours, with the right button', async () => {
    await pauseClock(context);
    const page = await openMain(null);
    const reconnecting = (device, times, other) => {
      const updates = [];
      for (let i = 0; i < times; i++) updates.push(status({ [`${device}_status`]: 'reconnecting', ...other }));
      return updates;
    };
    const cases = [
      {
        name: 'controller reconnecting for the third time, trainer down',
        updates: reconnecting('square', 3, {}),
        message: 'Square reconnecting... (attempt 3)  ·  Trainer disconnected',
        tone: 'reconnecting', colour: kColours.warning, spinner: true, button: null
      },
      {
        name: 'trainer at its fifth attempt, controller down',
        updates: reconnecting('trainer', 5, {}),
        message: 'Trainer reconnecting... (attempt 5)',
        tone: 'exhausted', colour: kColours.error, spinner: false, button: 'Retry'
      },
      {
        name: 'both down',
        updates: [status()],
        message: 'Square disconnected  ·  Trainer disconnected',
        tone: 'down', colour: kColours.error, spinner: false, button: 'Reconnect'
      },
      {
        name: 'a faulted controller task',
        updates: [status({ square_status: 'error', trainer_connected: true, trainer_status: 'connected' })],
        message: 'Square error',
        tone: 'down', colour: kColours.error, spinner: false, button: 'Reconnect'
      }
    ];
    for (const c of cases) {
      // Each case starts from connected devices, after their "Connected" moment.
      await hub.emit('connection-update', bothConnected);
      await page.clock.runFor(kConnectedMs);
      for (const update of c.updates) await hub.emit('connection-update', update);
      const shown = band(page);
      await expect.poll(() => shown.getAttribute('data-banner'), c.name).toBe(c.tone);
      expect(await shown.locator('.message').textContent(), c.name).toBe(c.message);
      expect(await colourOf(shown), c.name).toBe(c.colour);
      expect(await shown.locator('.spinner').count(), c.name).toBe(c.spinner ? 1 : 0);
      const buttons = await shown.getByRole('button').allTextContents();
      expect(buttons, c.name).toEqual(c.button ? [c.button] : []);
      expect(await shown.getAttribute('role')).toBe('alert');
    }
  });

  it('reconnects what its button names: Retry sends both, a trainer without address opens the scan', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, trainer_address: 'F7:35:00:00:00:02', trainer_protocol: 'ftms' };
    const page = await openMain(null);
    for (let i = 0; i < 5; i++) await hub.emit('connection-update', status({ trainer_status: 'reconnecting' }));
    const start = hub.calls.length;
    await band(page).getByRole('button', { name: 'Retry' }).click();
    await hub.waitFor(() => commandsAfter(start).length === 2);
    expect(commandsAfter(start).map((c) => [c.command, c.args])).toEqual([
      ['connect_square', {}],
      ['connect_device', { address: 'F7:35:00:00:00:02', protocol: 'ftms' }]
    ]);
    hub.config = { ...hub.config, trainer_address: null };
    await hub.emit('config-updated', hub.config);
    await hub.emit('connection-update', status({ square_connected: true, square_status: 'connected' }));
    await page.clock.runFor(kConnectedMs);
    await band(page).getByRole('button', { name: 'Reconnect' }).click();
    await page.getByRole('dialog', { name: 'Scan for Trainers' }).waitFor();
  });

  it('flashes "Connected" when a device connects, then shows what is still down', async () => {
    await pauseClock(context);
    const page = await openMain(null);
    await hub.emit('connection-update', status({ trainer_connected: true, trainer_status: 'connected' }));
    await page.clock.runFor(kConnectedMs - 1);
    expect(await band(page).getAttribute('data-banner')).toBe('connected');
    expect(await band(page).textContent()).toBe('Connected');
    expect(await colourOf(band(page))).toBe(kColours.connected);
    await page.clock.runFor(1);
    expect(await band(page).locator('.message').textContent()).toBe('Square disconnected');
  });

  it('shows each device\'s phase on its indicator, reconnects a down one and scans on a right click', async () => {
    await pauseClock(context);
    hub.config = { ...hub.config, trainer_protocol: 'ftms', trainer_address: 'F7:35:00:00:00:02' };
    const page = await openMain(null);
    const square = page.locator('[data-device="square"]');
    const trainer = page.locator('[data-device="trainer"]');
    const phases = [
      { status: 'disconnected', colour: kColours.error, spinner: false, tip: 'Square disconnected — click to reconnect' },
      { status: 'scanning', colour: kColours.warning, spinner: true, tip: 'Square scanning...' },
      { status: 'connecting', colour: kColours.warning, spinner: true, tip: 'Square scanning...' },
      { status: 'reconnecting', colour: kColours.reconnecting, spinner: true, tip: 'Square reconnecting...' },
      { status: 'error', colour: kColours.error, spinner: false, tip: 'Square error — click to reconnect' },
      { status: 'connected', colour: kColours.connected, spinner: false, tip: 'Square connected via BLE • uptime 0s', name: 'SQUARE 0001' }
    ];
    for (const p of phases) {
      await hub.emit('connection-update', status({ square_status: p.status, square_connected: p.status === 'connected', square_name: p.name ?? null }));
      await expect.poll(() => square.getAttribute('data-status')).toBe(p.status);
      const mark = square.locator(p.spinner ? '.spinner' : 'svg');
      expect(await mark.evaluate((e) => getComputedStyle(e)[e.tagName === 'svg' ? 'stroke' : 'borderLeftColor']), p.status).toBe(p.colour);
      expect(await text(square), p.status).toBe(p.name ?? 'Square');
      expect(await tooltipOf(page, square, { pausedClock: true }), p.status).toBe(p.tip);
    }
    await hub.emit('connection-update', status({ trainer_connected: true, trainer_status: 'connected', trainer_name: 'KICKR CORE' }));
    await page.clock.runFor(5000);
    expect(await tooltipOf(page, trainer, { pausedClock: true })).toBe('Trainer connected via FTMS • uptime 5s');
    // A left click on a connected trainer does nothing; a right click opens the scan.
    let start = hub.calls.length;
    await trainer.click();
    await hub.settle(page);
    expect(commandsAfter(start)).toEqual([]);
    await trainer.click({ button: 'right' });
    await page.getByRole('dialog', { name: 'Scan for Trainers' }).waitFor();
    await page.keyboard.press('Escape');
    await hub.emit('connection-update', status());
    await expect.poll(() => trainer.getAttribute('data-status')).toBe('disconnected');
    start = hub.calls.length;
    await square.click();
    await trainer.click();
    await hub.waitFor(() => commandsAfter(start).length === 2);
    expect(commandsAfter(start).map((c) => c.command)).toEqual(['connect_square', 'connect_device']);
  });

  // The indicator's own tooltip is the only one on a device's name: a title would be drawn over it.
  it.each([
    { size: { width: 1366, height: 768 }, cut: false },
    { size: { width: 900, height: 600 }, cut: true }
  ])('shows one tooltip on a device\'s name, with the whole name where the bar cuts it short, $size.width px wide', async ({ size, cut }) => {
    await pauseClock(context);
    for (const command of ['stop_dircon', 'start_dircon', 'start_mywhoosh', 'stop_mywhoosh']) hub.on(command, () => null);
    hub.on('get_local_ip', () => '192.168.178.120');
    hub.config = { ...hub.config, app_mode: 'bridge', trainer_protocol: 'ftms' };
    const page = await openMain({ ...bothConnected, square_name: 'SQUARE 0001', trainer_name: 'KICKR CORE 0002' });
    await page.setViewportSize(size);
    await page.getByRole('button', { name: '192.168.178.120' }).waitFor();
    await page.clock.runFor(4 * 60_000);
    for (const [device, name, status] of [
      ['square', 'SQUARE 0001', 'Square connected via BLE • uptime 4m'],
      ['trainer', 'KICKR CORE 0002', 'Trainer connected via FTMS • uptime 4m']
    ]) {
      const label = page.locator(`[data-device="${device}"] .label`);
      expect(await label.evaluate((e) => e.scrollWidth > e.clientWidth), device).toBe(cut);
      expect(await tooltipsOver(page, label), device).toEqual({ titles: [], tips: [cut ? `${name}\n${status}` : status] });
    }
    // Nothing in the window carries a title inside an element that has a tooltip of its own.
    expect(await page.locator('[data-tooltip] [title]').count()).toBe(0);
  });

  it('sound behaviour: a reload shows the devices connected all along without toasts and with their times', async () => {
    await pauseClock(context);
    hub.on('get_config', () => {
      throw 'config.json unreadable';
    });
    await seed({ tandrel_onboarding_done: '1' });
    const page = await hub.open(context, '/');
    const retry = page.getByRole('button', { name: 'Retry' });
    await retry.waitFor();
    await hub.emit('connection-update', bothConnected);
    await expect.poll(() => page.locator('[data-toast-id] .message').allTextContents()).toEqual(['Square connected', 'KICKR CORE connected']);
    await page.clock.runFor(5 * 60_000);
    await expect.poll(() => page.locator('[data-toast-id]').count()).toBe(0);

    // The backend still holds both devices connected; the page starts again and reads that.
    hub.on('get_config', () => hub.config);
    hub.on('get_connection_status', () => bothConnected);
    const loaded = page.waitForEvent('load');
    await retry.click();
    await loaded;
    const trainer = page.locator('[data-device="trainer"]');
    await expect.poll(() => trainer.getAttribute('data-status')).toBe('connected');
    await hub.emit('connection-update', bothConnected);
    await hub.settle(page);
    expect(await page.locator('[data-toast-id]').count()).toBe(0);
    expect(await page.locator('[data-banner]').count()).toBe(0);
    expect(await tooltipOf(page, trainer, { pausedClock: true })).toBe('Trainer connected via FTMS • uptime 5m');
    expect(await tooltipOf(page, page.locator('[data-device="square"]'), { pausedClock: true })).toBe('Square connected via BLE • uptime 5m');
  });
});

describe('scan dialog', () => {
  const kFound = [
    { name: 'KICKR CORE 0002', address: 'F7:35:00:00:00:02', protocol: 'ftms' },
    { name: '', address: 'D2:0B:00:00:00:03', protocol: 'zwift' },
    { name: 'Odd', address: 'AA:00:00:00:00:09', protocol: 'cps' }
  ];

  // Scans that answer when the test says.
  function pendingScans() {
    const waiting = [];
    hub.on('scan_devices', () => new Promise((resolve, reject) => waiting.push({ resolve, reject })));
    return waiting;
  }

  async function openDialog(page) {
    await page.locator('[data-device="trainer"]').click({ button: 'right' });
    const dialog = page.getByRole('dialog', { name: 'Scan for Trainers' });
    await dialog.waitFor();
    return dialog;
  }

  it('scans on opening, lists the finds with the stored trainer selected, and connects', async () => {
    hub.config = { ...hub.config, trainer_address: 'F7:35:00:00:00:02' };
    const scans = pendingScans();
    const page = await openMain();
    const dialog = await openDialog(page);
    expect(await text(dialog.locator('header'))).toBe('Scan for Trainers Searching for BLE fitness devices nearby.');
    await dialog.getByText('Scanning for devices...').waitFor();
    expect(await dialog.getByRole('button', { name: 'Rescan' }).isDisabled()).toBe(true);
    expect(await dialog.getByRole('button', { name: 'Rescan' }).getAttribute('aria-busy')).toBe('true');
    await hub.waitFor(() => scans.length === 1);
    scans[0].resolve({ devices: kFound });
    const entries = dialog.locator('.entry');
    await entries.first().waitFor();
    expect(await entries.evaluateAll((es) => es.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))).toEqual([
      'KICKR CORE 0002 (current) F7:35:00:00:00:02 FTMS',
      'Unknown D2:0B:00:00:00:03 Zwift',
      'Odd AA:00:00:00:00:09 CPS'
    ]);
    expect(await colourOf(entries.first().locator('.current'))).toBe(kColours.connected);
    expect(await entries.first().evaluate((e) => e.classList.contains('selected'))).toBe(true);
    await entries.nth(1).click();
    hub.on('connect_device', () => {
      throw 'Connection failed: Device not found';
    });
    await dialog.getByRole('button', { name: 'Connect' }).click();
    await dialog.getByText('Connection failed: Device not found').waitFor();
    expect(await colourOf(dialog.locator('.error'))).toBe(kColours.error);
    let release;
    hub.on('connect_device', () => new Promise((resolve) => (release = resolve)));
    await dialog.getByRole('button', { name: 'Connect' }).click();
    await dialog.getByRole('button', { name: 'Connecting...' }).waitFor();
    expect(await dialog.locator('.error').count()).toBe(0);
    release(null);
    await dialog.waitFor({ state: 'hidden' });
    expect(hub.called('connect_device').at(-1).args).toEqual({ address: 'D2:0B:00:00:00:03', protocol: 'zwift' });
  });

  // Sound behaviour: the window's copy of the configuration takes the trainer that a connection
  // stored, so that it is named and reconnected, not the one it replaced, also when both trainers
  // advertise one name; a reload announces neither.
  const kKickr = { name: 'KICKR CORE 0002', address: 'F7:35:00:00:00:02', protocol: 'ftms' };
  it.each([
    { why: 'another name', picked: { name: 'Zwift Hub 0003', address: 'D2:0B:00:00:00:03', protocol: 'zwift' }, via: 'ZWIFT' },
    { why: 'the same name', picked: { ...kKickr, address: 'F7:35:00:00:00:07' }, via: 'FTMS' }
  ])('sound behaviour: a trainer of $why picked while another is connected is the one announced, shown, marked current and reconnected', async ({ picked, via }) => {
    await pauseClock(context);
    const found = [kKickr, picked];
    const connected = (name) => ({ ...bothConnected, trainer_name: name });
    hub.config = { ...hub.config, trainer_address: kKickr.address, trainer_name: kKickr.name, trainer_protocol: kKickr.protocol };
    hub.on('scan_devices', () => ({ devices: found }));
    // As the backend does: "connecting" while the trainer in use stays connected, then the new one
    // stored and reported "connected", without a drop in between.
    hub.on('connect_device', async ({ address, protocol }) => {
      await hub.emit('connection-update', { ...connected(hub.config.trainer_name), trainer_status: 'connecting' });
      const trainer = found.find((d) => d.address === address);
      hub.config = { ...hub.config, trainer_address: address, trainer_name: trainer.name, trainer_protocol: protocol };
      await hub.emit('connection-update', connected(trainer.name));
      return null;
    });
    const page = await openMain(connected(kKickr.name));
    const trainer = page.locator('[data-device="trainer"]');
    const toasts = () => page.locator('[data-toast-id] .message').allTextContents();
    await expect.poll(() => trainer.getAttribute('data-status')).toBe('connected');
    await page.clock.runFor(120_000);
    await expect.poll(toasts).toEqual([]);

    let dialog = await openDialog(page);
    await dialog.locator('.entry').nth(1).click();
    await dialog.getByRole('button', { name: 'Connect' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await expect.poll(toasts).toEqual([`${picked.name} connected`]);
    expect(await text(trainer)).toBe(picked.name);
    expect(await tooltipOf(page, trainer, { pausedClock: true })).toBe(`Trainer connected via ${via} • uptime 0s`);

    dialog = await openDialog(page);
    await expect.poll(() => dialog.locator('.entry.selected').textContent()).toContain(picked.address);
    expect(await dialog.locator('.entry.selected .name').textContent()).toBe(`${picked.name} (current)`);
    expect(await dialog.locator('.current').count()).toBe(1);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    // Reconnecting the trainer in use keeps its link: nothing new to announce, the time goes on.
    await page.clock.runFor(60_000);
    const start = hub.calls.length;
    await page.keyboard.press('Control+r');
    await hub.waitFor(() => commandsAfter(start).some((c) => c.command === 'connect_device'));
    expect(commandsAfter(start).find((c) => c.command === 'connect_device').args).toEqual({ address: picked.address, protocol: picked.protocol });
    await hub.settle(page);
    expect(await toasts()).toEqual(['Reconnecting all devices...']);
    expect(await tooltipOf(page, trainer, { pausedClock: true })).toBe(`Trainer connected via ${via} • uptime 1m`);

    // The backend still holds the picked trainer connected; the reloaded page reads that.
    hub.on('get_connection_status', () => connected(picked.name));
    await page.reload();
    await expect.poll(() => trainer.getAttribute('data-status')).toBe('connected');
    await hub.emit('connection-update', connected(picked.name));
    await hub.settle(page);
    expect(await toasts()).toEqual([]);
    expect(await tooltipOf(page, trainer, { pausedClock: true })).toBe(`Trainer connected via ${via} • uptime 1m`);
  });

  it('shows the hints when nothing is found, an error when the scan fails, and one find selected', async () => {
    const scans = pendingScans();
    const page = await openMain();
    const dialog = await openDialog(page);
    await hub.waitFor(() => scans.length === 1);
    scans[0].resolve({ devices: [] });
    await dialog.getByText('No trainers found nearby').waitFor();
    expect(await dialog.locator('li').allTextContents()).toEqual([
      'Is Bluetooth turned on?',
      'Is the trainer powered on and in pairing mode?',
      'Move closer to the trainer',
      'Disconnect the trainer from other apps first'
    ]);
    expect(await dialog.getByRole('button', { name: 'Connect' }).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Rescan' }).click();
    await hub.waitFor(() => scans.length === 2);
    scans[1].reject('Scan start failed: adapter busy');
    await dialog.getByText('Scan start failed: adapter busy').waitFor();
    await dialog.getByRole('button', { name: 'Rescan' }).click();
    await hub.waitFor(() => scans.length === 3);
    scans[2].resolve({ devices: [kFound[1]] });
    await expect.poll(() => dialog.locator('.entry.selected').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('sound behaviour: a superseded scan neither overwrites the newer list nor ends its scanning', async () => {
    const scans = pendingScans();
    const page = await openMain();
    const dialog = await openDialog(page);
    await hub.waitFor(() => scans.length === 1);
    // Closed and opened again while the first scan still runs: a second scan starts.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await openDialog(page);
    await hub.waitFor(() => scans.length === 2);
    scans[0].resolve({ devices: [kFound[0]] });
    await hub.settle(page);
    expect(await dialog.getByText('Scanning for devices...').count()).toBe(1);
    expect(await dialog.locator('.entry').count()).toBe(0);
    scans[1].resolve({ devices: [kFound[1]] });
    await expect.poll(() => dialog.locator('.entry .address').allTextContents()).toEqual(['D2:0B:00:00:00:03']);
  });
});

describe('onboarding', () => {
  const wizard = (page) => page.getByRole('region', { name: 'Onboarding' });
  const stepOf = (page) => wizard(page).locator('[data-step]').getAttribute('data-step');
  const litBars = (page) => wizard(page).locator('.step-bar.lit').count();

  it('walks through the steps, scanning and saving the FTP, and is then done for good', async () => {
    // Each connection shows for half a second before the next step.
    await pauseClock(context);
    hub.config = { ...hub.config, ftp: 230, trainer_address: null };
    const page = await hub.open(context, '/');
    await wizard(page).getByText('Connect Elite Square').waitFor();
    expect(await litBars(page)).toBe(1);
    await hub.emit('connection-update', status({ square_status: 'connecting' }));
    await wizard(page).getByText('Searching for Square...').waitFor();
    await hub.emit('connection-update', status({ square_connected: true, square_status: 'connected', square_name: 'SQUARE 0001' }));
    await wizard(page).getByText('✓ SQUARE 0001 connected').waitFor();
    expect(await colourOf(wizard(page).locator('.ok'))).toBe(kColours.connected);
    await page.clock.runFor(500);
    expect(await stepOf(page)).toBe('2');
    expect(await litBars(page)).toBe(2);

    hub.on('scan_devices', () => ({ devices: [{ name: 'KICKR CORE 0002', address: 'F7:35:00:00:00:02', protocol: 'ftms' }, { name: 'Zwift Hub', address: 'D2:0B', protocol: 'zwift' }] }));
    await wizard(page).getByRole('button', { name: 'Scan for Trainers' }).click();
    const rows = wizard(page).locator('.row');
    await rows.first().waitFor();
    expect(await rows.allTextContents()).toEqual(['KICKR CORE 0002 FTMS', 'Zwift Hub ZWIFT']);
    expect(await wizard(page).getByRole('button', { name: 'Connect', exact: true }).isDisabled()).toBe(true);
    await rows.first().click();
    await wizard(page).getByRole('button', { name: 'Connect', exact: true }).click();
    await hub.waitFor(() => hub.called('connect_device').length === 1);
    expect(hub.called('connect_device')[0].args).toEqual({ address: 'F7:35:00:00:00:02', protocol: 'ftms' });
    await hub.emit('connection-update', { ...bothConnected, square_name: 'SQUARE 0001' });
    await wizard(page).getByText('✓ KICKR CORE connected').waitFor();
    await page.clock.runFor(500);
    expect(await stepOf(page)).toBe('3');

    const field = wizard(page).getByRole('spinbutton', { name: 'FTP' });
    expect(await field.inputValue()).toBe('230');
    await field.fill('20');
    await wizard(page).getByRole('button', { name: 'Save & Continue' }).click();
    await expect.poll(() => stepOf(page)).toBe('4');
    expect(hub.called('save_config').at(-1).args.config.ftp).toBe(20);
    expect(await litBars(page)).toBe(3);
    await wizard(page).getByText("You're all set!").waitFor();
    expect(await page.evaluate(() => localStorage.getItem('tandrel_onboarding_done'))).toBeNull();
    await wizard(page).getByRole('button', { name: 'Start Riding' }).click();
    await page.locator('footer.statusbar').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('tandrel_onboarding_done'))).toBe('1');
    await page.reload();
    await page.locator('footer.statusbar').waitFor();
    expect(await wizard(page).count()).toBe(0);
  });

  it('goes straight to the FTP when both devices are connected, and comes back after Back', async () => {
    await pauseClock(context);
    const page = await hub.open(context, '/');
    await wizard(page).getByText('Connect Elite Square').waitFor();
    await hub.emit('connection-update', status({ square_connected: true, square_status: 'connected' }));
    await page.clock.runFor(499);
    expect(await stepOf(page)).toBe('1');
    // The trainer connects before the 500 ms are up: step 3 at once, no step 2 after it.
    await hub.emit('connection-update', bothConnected);
    expect(await stepOf(page)).toBe('3');
    await page.clock.runFor(600);
    expect(await stepOf(page)).toBe('3');
    await wizard(page).getByRole('button', { name: '← Back' }).click();
    await page.clock.runFor(499);
    expect(await stepOf(page)).toBe('2');
    await page.clock.runFor(1);
    expect(await stepOf(page)).toBe('3');
    // Skipping, the empty scan and the later FTP.
    await hub.emit('connection-update', status());
    await wizard(page).getByRole('button', { name: '← Back' }).click();
    hub.on('scan_devices', () => ({ devices: [] }));
    await wizard(page).getByRole('button', { name: 'Scan for Trainers' }).click();
    await wizard(page).getByText(/^Troubleshooting: Make sure Bluetooth is enabled/).waitFor();
    await wizard(page).getByRole('button', { name: 'Skip this step' }).click();
    expect(await stepOf(page)).toBe('3');
    const saves = hub.called('save_config').length;
    await wizard(page).getByRole('button', { name: "I'll do it later" }).click();
    expect(await stepOf(page)).toBe('4');
    expect(hub.called('save_config').length).toBe(saves);
  });

  it('shows a failed scan or connection under the trainer step', async () => {
    const page = await hub.open(context, '/');
    await wizard(page).getByRole('button', { name: 'Skip this step' }).click();
    hub.on('scan_devices', () => {
      throw 'No Bluetooth adapter found';
    });
    await wizard(page).getByRole('button', { name: 'Scan for Trainers' }).click();
    await wizard(page).getByText('No Bluetooth adapter found').waitFor();
    expect(await colourOf(wizard(page).locator('.error'))).toBe(kColours.error);
    hub.on('scan_devices', () => ({ devices: [{ name: 'KICKR', address: 'F7', protocol: 'ftms' }] }));
    await wizard(page).getByRole('button', { name: 'Scan for Trainers' }).click();
    await wizard(page).locator('.row.selected').waitFor();
    expect(await wizard(page).locator('.error').count()).toBe(0);
    hub.on('connect_device', () => {
      throw 'Connection failed: timeout';
    });
    await wizard(page).getByRole('button', { name: 'Connect', exact: true }).click();
    await wizard(page).getByText('Connection failed: timeout').waitFor();
  });
});
