import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bannerState } from './banner_state.js';
import { gearChangeTracker } from './gear_change.js';
import { hoverLines, powerAxis } from './chart_data.js';
import { zoneShares, zoneWholeSeconds } from './zone_shares.js';

const connection = (over = {}) => ({
  square_connected: false,
  trainer_connected: false,
  square_status: 'disconnected',
  trainer_status: 'disconnected',
  square_reconnect_attempts: 0,
  trainer_reconnect_attempts: 0,
  ...over
});

describe('connection band', () => {
  it.each([
    ['both connected', connection({ square_connected: true, trainer_connected: true, square_status: 'connected', trainer_status: 'connected' }), null],
    [
      'controller reconnecting without attempts yet, trainer down',
      connection({ square_status: 'reconnecting' }),
      { message: 'Square reconnecting...  ·  Trainer disconnected', tone: 'reconnecting', spinner: true, button: null }
    ],
    [
      'exhausted trainer: the down controller is not named, Retry reconnects both',
      connection({ trainer_status: 'reconnecting', trainer_reconnect_attempts: 5 }),
      { message: 'Trainer reconnecting... (attempt 5)', tone: 'exhausted', spinner: false, button: 'Retry', reconnect: { square: true, trainer: true } }
    ],
    [
      'exhausted without anything reconnecting still names the down devices',
      connection({ square_reconnect_attempts: 6 }),
      { message: 'Square disconnected  ·  Trainer disconnected', tone: 'exhausted', button: 'Retry' }
    ],
    [
      'a faulted trainer task counts as down',
      connection({ square_connected: true, square_status: 'connected', trainer_status: 'error' }),
      { message: 'Trainer error', tone: 'down', button: 'Reconnect', reconnect: { square: false, trainer: true } }
    ],
    ['a connecting device is neither down nor reconnecting', connection({ square_connected: true, square_status: 'connected', trainer_status: 'connecting' }), null]
  ])('%s', (_name, c, expected) => {
    const state = bannerState(c);
    if (expected === null) expect(state).toBeNull();
    else expect(state).toMatchObject(expected);
  });
});

describe('gear change', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows no arrow from gear index 0, follows the last of two shifts and clears 600 ms after it', () => {
    const seen = [];
    const tracker = gearChangeTracker((v) => seen.push(v));
    tracker.seeGear(5, true); // the first state after the placeholder
    tracker.seeGear(0, true);
    tracker.seeGear(1, true); // away from index 0: nothing
    expect(seen).toEqual([{ dir: 'down', pulse: true }]);
    vi.advanceTimersByTime(600);
    tracker.seeGear(2, true);
    vi.advanceTimersByTime(400);
    tracker.seeGear(3, true);
    vi.advanceTimersByTime(599);
    expect(seen.at(-1)).toEqual({ dir: 'up', pulse: true });
    vi.advanceTimersByTime(1);
    expect(seen.at(-1)).toEqual({ dir: null, pulse: false });
  });

  // Sound behaviour: in bridge mode the cue follows the DirCon server's virtual gear, whose ratio
  // says the way; the gearbox, which does not move there, gives none.
  it('in bridge mode follows the virtual gear by its ratio, from its second report on', () => {
    const seen = [];
    const tracker = gearChangeTracker((v) => seen.push(v.dir));
    const gear = (ratio) => ({ front: 0, rear: 5, chainring: 34, cog: 17, ratio });
    tracker.seeGear(5, true);
    tracker.seeVirtualGear(gear(2.0), true); // the server's first report
    tracker.seeGear(6, false); // the gearbox, not shown
    tracker.seeVirtualGear(gear(2.27), true);
    tracker.seeVirtualGear(gear(1.62), true);
    tracker.seeVirtualGear(null, true); // the server restarts
    tracker.seeVirtualGear(gear(3.0), true);
    tracker.seeVirtualGear(gear(3.0), true);
    expect(seen).toEqual(['up', 'down']);
  });
});

describe('chart and zones', () => {
  it('writes a missing hover value as a dash', () => {
    expect(hoverLines(12.4, 201.6, 180)).toEqual(['12s', '202W', 'Target: 180W']);
    expect(hoverLines(3, null, undefined)).toEqual(['3s', '—', 'Target: —']);
  });

  // Sound behaviour: the power axis reaches a labelled step above the highest value.
  it.each([
    [0, [0, 10]],
    [200, [0, 100, 200, 300]],
    [100, [0, 50, 100, 150]],
    [1000, [0, 500, 1000, 1500]],
    [5600, [0, 3000, 6000, 9000]]
  ])('labels the power axis for a highest value of %i W', (highest, ticks) => {
    expect(powerAxis(highest)).toEqual({ top: ticks.at(-1), ticks });
  });

  it('rounds shares of the ride per zone', () => {
    const { total, zones } = zoneShares([0, 92, 0, 0, 8, 0, 0]);
    expect(total).toBe(100);
    expect(zones.map((z) => z.rounded)).toEqual([0, 92, 0, 0, 8, 0, 0]);
    expect(zoneShares([0, 0, 0, 0, 0, 0, 0]).zones.every((z) => z.share === 0)).toBe(true);
  });

  // Sound behaviour: the summary's zone times add up to its Duration.
  it.each([
    // Each zone rounded down would lose two seconds; the largest remainders get them.
    [[40.6, 60.7, 0, 0, 60.7, 0, 0], 162_000, [40, 61, 0, 0, 61, 0, 0]],
    // A ride time a little longer than the zones' sum: the extra second goes to a zone ridden in.
    [[0, 68.9, 0, 0, 0, 0, 0.4], 69_750, [0, 69, 0, 0, 0, 0, 0]],
    [[0, 0, 0, 0, 0, 0, 0], 5000, [0, 0, 0, 0, 0, 0, 0]]
  ])('splits the ride time of zones %j over %i ms as %j', (zones, rideMs, seconds) => {
    expect(zoneWholeSeconds(zones, rideMs)).toEqual(seconds);
  });
});
