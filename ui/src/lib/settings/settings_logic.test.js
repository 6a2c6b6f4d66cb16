import { describe, expect, it } from 'vitest';
import { ACTION_GROUPS, BUTTON_DOTS, LEFT_BUTTON_CODES, RIGHT_BUTTON_CODES, actionColor, actionLabel } from './button_map.js';
import { committedTeeth, ratioColor, ratioTable, steppedTeeth, typedTeeth, kChainringLimits, kCogLimits } from './drivetrain_edit.js';
import { editedKeys, isUnsaved, mergeEdits } from './working_copy.js';
import { DEFAULT_ZONE_PCTS, percent, resetZones, setZoneWatts, zoneBounds, zonesEditable } from './zone_edit.js';

const defaultZones = () =>
  ['Recovery', 'Endurance', 'Tempo', 'Threshold', 'VO2max', 'Anaerobic', 'Sprint'].map((name, i) => ({ name, max_pct: DEFAULT_ZONE_PCTS[i] }));

describe('working copy', () => {
  const stored = { ftp: 200, trainer_address: null, app_mode: 'standalone', zones: [{ name: 'Z1', max_pct: 0.6 }] };
  const reference = JSON.stringify(stored);

  it('is unsaved only when it differs from what was loaded', () => {
    expect(isUnsaved(null, reference)).toBe(false);
    expect(isUnsaved(structuredClone(stored), reference)).toBe(false);
    expect(isUnsaved({ ...stored, ftp: 250 }, reference)).toBe(true);
  });

  it('Sound behaviour: a save lays only the edited keys over what the backend holds now', () => {
    const working = { ...structuredClone(stored), ftp: 250, zones: [{ name: 'Z1', max_pct: 0.7 }] };
    // Meanwhile the main window connected a trainer and chose the bridge mode.
    const current = { ...stored, trainer_address: 'AA:BB', app_mode: 'bridge' };
    expect(editedKeys(working, reference)).toEqual(['ftp', 'zones']);
    expect(mergeEdits(current, working, reference)).toEqual({
      ftp: 250,
      trainer_address: 'AA:BB',
      app_mode: 'bridge',
      zones: [{ name: 'Z1', max_pct: 0.7 }]
    });
    // The saved object shares nothing with the working copy.
    const merged = mergeEdits(current, working, reference);
    merged.zones[0].max_pct = 1;
    expect(working.zones[0].max_pct).toBe(0.7);
  });
});

describe('button map', () => {
  it('places each of the twenty buttons once in one of the two columns', () => {
    const codes = [...LEFT_BUTTON_CODES, ...RIGHT_BUTTON_CODES];
    expect(new Set(codes).size).toBe(20);
    expect(new Set(codes)).toEqual(new Set(Object.keys(BUTTON_DOTS)));
    expect(new Set(Object.values(BUTTON_DOTS).map((d) => d.label))).toEqual(new Set(Array.from({ length: 20 }, (_, i) => `P${i + 1}`)));
  });

  it('offers the 88 actions of the catalogue, each with its label', () => {
    const all = ACTION_GROUPS.flatMap((g) => g.actions);
    expect(all).toHaveLength(88);
    expect(new Set(all).size).toBe(88);
    expect(all.filter((a) => actionLabel(a) === a)).toEqual([]);
    expect([actionLabel('fine_down'), actionLabel('key:page_up'), actionLabel('key:7'), actionLabel('mw:camera:10'), actionLabel('key:X')]).toEqual([
      'Fine −',
      'Key: Page Up',
      'Key: 7',
      'MW: Camera 10',
      'Key: X'
    ]);
    expect(actionLabel('key:f13')).toBe('key:f13');
  });

  it.each([
    ['gear_up', 'var(--color-action-gear-up)'],
    ['key:space', 'var(--color-action-key)'],
    ['key:numpad_9', 'var(--color-action-key)'],
    ['mw:whatever', 'var(--color-action-mw)'],
    ['something_else', 'var(--color-action-none)'],
    [undefined, 'var(--color-action-none)']
  ])('a button mapped to %s takes %s', (action, color) => {
    const config = { active_profile: 'P', profiles: { P: action ? { '01000000': action } : {} } };
    expect(actionColor(config, '01000000')).toBe(color);
  });

  it('a missing active profile colours every dot as unmapped', () => {
    expect(actionColor({ active_profile: 'Gone', profiles: {} }, '01000000')).toBe('var(--color-action-none)');
  });
});

describe('zone editing', () => {
  it('shows the default zones in watts at FTP 200 and moves them with FTP', () => {
    const zones = defaultZones();
    expect(zoneBounds(zones, 200).map((b) => [b.lo, b.hi])).toEqual([
      [0, 120], [120, 150], [150, 176], [176, 190], [190, 210], [210, 240], [240, null]
    ]);
    expect(zoneBounds(zones, 250).slice(0, 6).map((b) => b.hi)).toEqual([150, 188, 220, 238, 263, 300]);
    expect(zones.slice(0, 6).map((z) => percent(z.max_pct))).toEqual([60, 75, 88, 95, 105, 120]);
  });

  it.each([
    ['above the next zone stops one below it', 0, 300, 149],
    ['below the previous zone stops one above it', 1, 100, 121],
    ['the zone before the last has no upper limit', 5, 5000, 5000]
  ])('a bound typed %s', (_, i, wanted, kept) => {
    const zones = defaultZones();
    expect(setZoneWatts(zones, 200, i, wanted)).toBe(true);
    expect(Math.round(zones[i].max_pct * 200)).toBe(kept);
  });

  it('never sets the last zone and resets the first seven, keeping names', () => {
    const zones = [...defaultZones(), { name: 'Extra', max_pct: 12 }];
    expect(setZoneWatts(zones, 200, 7, 100)).toBe(false);
    zones[0].max_pct = 0.5;
    zones[0].name = 'Easy';
    resetZones(zones);
    expect(zones.map((z) => z.max_pct)).toEqual([...DEFAULT_ZONE_PCTS, 12]);
    expect(zones[0].name).toBe('Easy');
  });

  it.each([0, -5, null, NaN])('Sound behaviour: zone editing rests while FTP is %s (no division by zero)', (ftp) => {
    const zones = defaultZones();
    expect(zonesEditable(ftp)).toBe(false);
    expect(setZoneWatts(zones, ftp, 0, 100)).toBe(false);
    expect(zones[0].max_pct).toBe(0.6);
  });
});

describe('drivetrain editing', () => {
  it('keeps digits only, commits within the limits and falls back to the previous value', () => {
    expect(typedTeeth('4a5')).toBe('45');
    expect(typedTeeth('123')).toBe('12');
    expect(committedTeeth('', 34, kChainringLimits)).toBe(34);
    expect(committedTeeth('100', 100, kChainringLimits)).toBe(60);
    expect(committedTeeth('5', 11, kCogLimits)).toBe(8);
    expect(steppedTeeth(60, 1, kCogLimits)).toBe(60);
    expect(steppedTeeth(20, -1, kChainringLimits)).toBe(20);
  });

  it('tabulates the ratios of the default drivetrain with their range and colours', () => {
    const table = ratioTable([34, 50], [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11]);
    expect(table.gears).toBe(22);
    expect([table.lo.toFixed(2), table.hi.toFixed(2)]).toEqual(['1.21', '4.55']);
    expect(table.rows[0].cells.map((c) => c.text)).toEqual(['1.21', '1.79']);
    expect(table.rows[0].cells[0].color).toBe('rgba(0, 212, 255, 0.15)');
    expect(table.rows[10].cells[1].color).toBe('rgba(255, 134, 0, 0.4)');
  });

  it('colours a single ratio pale cyan', () => {
    expect(ratioTable([30], [30]).rows[0].cells[0]).toEqual({ ratio: 1, text: '1.00', color: 'rgba(0, 212, 255, 0.25)' });
    expect(ratioColor(2, 2, 2)).toBe('rgba(0, 212, 255, 0.25)');
  });
});
