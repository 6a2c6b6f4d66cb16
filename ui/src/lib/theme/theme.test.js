import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { DRIVETRAIN_PRESETS, findDrivetrainPreset, listDrivetrainPresets } from './drivetrain.js';
import { gearLayout } from './gear_layout.js';
import { dismissToast, pushToast, toasts } from './toasts.js';
import { ZONE_COLORS, zoneColor } from './zones.js';

describe('zone colours', () => {
  it.each([
    [0, 'var(--color-zone-0)'],
    [6, 'var(--color-zone-6)'],
    [7, 'var(--color-zone-0)'],
    [-1, 'var(--color-zone-0)'],
    [undefined, 'var(--color-zone-0)']
  ])('zoneColor(%s)', (index, color) => expect(zoneColor(index)).toBe(color));

  it('has seven', () => expect(ZONE_COLORS).toHaveLength(7));
});

describe('drivetrain presets', () => {
  const road = [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11];
  it.each([
    [[34, 50], road, {}, 'Shimano 105 11s 50/34'],
    [[50, 34], road, {}, null],
    [[50, 34], road, { Mine: { chainrings: [50, 34], cassette: road } }, 'Mine'],
    [[100], DRIVETRAIN_PRESETS[0].cassette, {}, 'Square 24-speed'],
    [[34, 50], road.slice(1), {}, null],
    [[], [], undefined, null]
  ])('finds %j × %j', (rings, cassette, user, name) => expect(findDrivetrainPreset(rings, cassette, user)).toBe(name));

  it('lists the built-in presets, then the user presets in key order', () => {
    const list = listDrivetrainPresets({ B: { chainrings: [40], cassette: [20] }, A: { chainrings: [30], cassette: [10] } });
    expect(list.map((p) => p.name)).toEqual([...DRIVETRAIN_PRESETS.map((p) => p.name), 'B', 'A']);
  });
});

describe('gear drawing', () => {
  it('draws the controller layout as rising bars with the gear caption', () => {
    const layout = gearLayout({ chainrings: [100], cassette: [], currentGear: 0, totalGears: 24, gearDisplay: 1 });
    expect(layout.rings).toEqual([]);
    expect(layout.bars).toHaveLength(24);
    expect(layout.bars[0]).toMatchObject({ height: 28, x: 4, selected: true });
    expect(layout.bars[23].height).toBe(52);
    expect(layout.caption).toBe('Gear 1/24');
    expect(layout.width).toBe(17 * 24 - 3 + 16);
  });

  it('selects the ring and cog of the gear index with two rings', () => {
    const cassette = [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11];
    const layout = gearLayout({ chainrings: [34, 50], cassette, currentGear: 13 });
    expect(layout.rings.map((r) => r.selected)).toEqual([false, true]);
    expect(layout.bars.findIndex((b) => b.selected)).toBe(2);
    expect(layout.caption).toBe('50×23');
    expect(layout.bars[0]).toMatchObject({ x: 32 * 2 + 8 + 4, height: 52 });
    expect(layout.bars[10].height).toBe(28);
  });

  it('takes the gear index as the cog with one ring and draws no ring', () => {
    const layout = gearLayout({ chainrings: [42], cassette: [51, 45, 39, 10], currentGear: 2 });
    expect(layout.rings).toEqual([]);
    expect(layout.bars.findIndex((b) => b.selected)).toBe(2);
    expect(layout.caption).toBe('42×39');
  });

  it('draws equal cogs at one height and an empty drivetrain as 0×0', () => {
    expect(gearLayout({ chainrings: [34, 50], cassette: [20, 20] }).bars.map((b) => b.height)).toEqual([40, 40]);
    expect(gearLayout({}).caption).toBe('0×0');
  });
});

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    toasts.set([]);
  });
  afterEach(() => vi.useRealTimers());

  const showing = () => get(toasts).filter((t) => !t.exiting).map((t) => t.message);

  it('keeps five showing: a sixth makes the oldest leave at once, removed after its own time', () => {
    for (let i = 1; i <= 6; i++) pushToast(`t${i}`, 'info', 5000);
    expect(showing()).toEqual(['t2', 't3', 't4', 't5', 't6']);
    expect(get(toasts)).toHaveLength(6);
    vi.advanceTimersByTime(5000);
    expect(get(toasts)).toHaveLength(6);
    vi.advanceTimersByTime(300);
    expect(get(toasts)).toHaveLength(0);
  });

  it('defaults to info for 3 s and leaves 300 ms after dismissal', () => {
    const id = pushToast('hello');
    expect(get(toasts)[0]).toMatchObject({ id, message: 'hello', severity: 'info', duration: 3000, exiting: false });
    vi.advanceTimersByTime(2999);
    expect(showing()).toEqual(['hello']);
    vi.advanceTimersByTime(1);
    expect(showing()).toEqual([]);
    vi.advanceTimersByTime(300);
    expect(get(toasts)).toEqual([]);
    const kept = pushToast('kept', 'error', 0);
    vi.advanceTimersByTime(60_000);
    expect(showing()).toEqual(['kept']);
    dismissToast(kept);
    vi.advanceTimersByTime(300);
    expect(get(toasts)).toEqual([]);
  });
});
