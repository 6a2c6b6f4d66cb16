import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get, writable } from 'svelte/store';
import { setTransport } from '../backend/transport.js';
import { config, gearbox, initialGearbox, loadUnlessUpdated, telemetry, virtualGear } from './backend_state.js';
import { applyConnectionUpdate, connection, initialConnection } from './connection.js';
import {
  listenConfigUpdated,
  listenOverlayUnpinned,
  listenVirtualGear,
  startEventListeners,
  stopEventListeners
} from './events.js';
import { overlayPinned } from './overlay_pinned.js';
import { kPowerHistoryLimit, powerHistory, recordPowerSample } from './power_history.js';
import { averagePower, createSession, resetSession, session } from './session.js';

const status = (square, trainer = 'disconnected') => ({
  square_connected: square === 'connected',
  trainer_connected: trainer === 'connected',
  square_name: null,
  trainer_name: null,
  square_status: square,
  trainer_status: trainer
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'performance', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('connection updates', () => {
  beforeEach(() => connection.set({ ...initialConnection }));

  it('counts consecutive reconnecting updates and remembers when a device connected', () => {
    const steps = [
      { update: status('scanning'), attempts: 0, since: null },
      { update: status('reconnecting'), attempts: 1, since: null },
      { update: status('reconnecting'), attempts: 2, since: null },
      // An update for the trainer counts for the controller too.
      { update: status('reconnecting', 'connecting'), attempts: 3, since: null },
      { update: status('connected'), attempts: 0, since: 'now' },
      { update: status('connected', 'connected'), attempts: 0, since: 'kept' },
      { update: status('disconnected'), attempts: 0, since: null },
      { update: status('reconnecting'), attempts: 1, since: null }
    ];
    let connectedAt = null;
    for (const [i, step] of steps.entries()) {
      vi.advanceTimersByTime(1000);
      applyConnectionUpdate(step.update);
      const c = get(connection);
      expect(c.square_reconnect_attempts, `step ${i}`).toBe(step.attempts);
      if (step.since === 'now') connectedAt = Date.now();
      expect(c.square_connected_at, `step ${i}`).toBe(step.since === null ? null : connectedAt);
      expect(c.square_status).toBe(step.update.square_status);
    }
  });

  it('keeps the six backend keys and adds the four derived ones', () => {
    applyConnectionUpdate({ ...status('connected', 'reconnecting'), trainer_name: 'KICKR', extra: 1 });
    expect(get(connection)).toEqual({
      ...status('connected', 'reconnecting'),
      trainer_name: 'KICKR',
      square_reconnect_attempts: 0,
      trainer_reconnect_attempts: 1,
      square_connected_at: Date.now(),
      trainer_connected_at: null
    });
  });
});

describe('power history', () => {
  it('keeps the last 300 samples with the target of their time', () => {
    powerHistory.set([]);
    for (let i = 0; i < kPowerHistoryLimit + 1; i++) {
      vi.advanceTimersByTime(250);
      recordPowerSample(i, 200);
    }
    const samples = get(powerHistory);
    expect(samples).toHaveLength(300);
    expect(samples[0].power).toBe(1);
    expect(samples[299]).toMatchObject({ power: 300, target: 200 });
    expect(samples[299].t - samples[298].t).toBeCloseTo(0.25);
  });
});

describe('ride statistics', () => {
  let session, updateSession, resetSession;
  beforeEach(() => ({ session, updateSession, resetSession } = createSession()));

  // Feeds readings at `hz` for `seconds`.
  function ride(hz, seconds, power, zone = 2, ftp = 250) {
    for (let i = 0; i < seconds * hz; i++) {
      vi.advanceTimersByTime(1000 / hz);
      updateSession(power, zone, ftp);
    }
  }

  for (const hz of [1, 4]) {
    describe(`at ${hz} Hz`, () => {
      it('starts on the first reading above zero and counts time in zone in seconds', () => {
        updateSession(0, 0, 250);
        expect(get(session).isActive).toBe(false);
        ride(hz, 10, 200, 3);
        const s = get(session);
        expect(s.isActive).toBe(true);
        expect(s.startedAt).not.toBeNull();
        expect(s.sampleCount).toBe(10 * hz);
        expect(s.zoneSeconds[3]).toBeCloseTo(10);
        expect(averagePower(s)).toBe(200);
        expect(s.ftp).toBe(250);
      });

      it('has no normalised power before 30 seconds and steady power after', () => {
        updateSession(0, 0, 250);
        ride(hz, 29, 200);
        expect(get(session).normalizedPower).toBe(0);
        expect(get(session).tss).toBe(0);
        ride(hz, 1, 200);
        expect(get(session).normalizedPower).toBe(200);
        vi.advanceTimersByTime(0);
        ride(hz, 3600 - 30, 250);
        // The ticker has refreshed the ride time: an hour at FTP is 100.
        const s = get(session);
        expect(s.elapsedMs).toBeGreaterThanOrEqual(3599_000);
        expect(s.normalizedPower).toBeGreaterThan(240);
        expect(s.tss).toBeGreaterThan(90);
        expect(s.tss).toBeLessThanOrEqual(100);
      });

      it('ends the ride after 30 seconds of zero power and resumes with the first start kept', () => {
        updateSession(0, 0, 250);
        ride(hz, 5, 150);
        const started = get(session).startedAt;
        ride(hz, 29, 0);
        let s = get(session);
        expect(s.isActive).toBe(true);
        // Zero readings during the ride count: samples, average and zones.
        expect(s.sampleCount).toBe(34 * hz);
        expect(averagePower(s)).toBe(Math.round((150 * 5) / 34));
        ride(hz, 1, 0);
        s = get(session);
        expect(s.isActive).toBe(false);
        // The reading that ends the ride is not counted.
        expect(s.sampleCount).toBe(35 * hz - 1);
        ride(hz, 1, 180);
        s = get(session);
        expect(s.isActive).toBe(true);
        expect(s.startedAt).toBe(started);
      });
    });
  }

  it('counts a zone beyond the seventh in the seventh', () => {
    updateSession(150, 9, 200);
    expect(get(session).zoneSeconds).toEqual([0, 0, 0, 0, 0, 0, 1]);
  });

  it('does not count a gap in the readings as riding', () => {
    ride(1, 3, 200, 1);
    vi.advanceTimersByTime(60_000);
    updateSession(200, 1, 200);
    expect(get(session).zoneSeconds[1]).toBeCloseTo(5);
  });

  it('keeps each session to itself', () => {
    const other = createSession();
    ride(1, 10, 200);
    expect(get(other.session)).toMatchObject({ isActive: false, sampleCount: 0 });
    other.updateSession(100, 0, 200);
    expect(get(session)).toMatchObject({ sampleCount: 10, maxPower: 200 });
  });

  it('ticks the ride time only while something shows it', () => {
    ride(1, 10, 200);
    // Nothing subscribes (a window that shows no ride statistics): no timer runs.
    expect(vi.getTimerCount()).toBe(0);
    const seen = [];
    const unsubscribe = session.subscribe((s) => seen.push(s.elapsedMs));
    // A new subscriber sees the ride time as of now (the first reading came at 1 s), then one
    // tick a second.
    expect(seen.at(-1)).toBe(9000);
    vi.advanceTimersByTime(3000);
    expect(seen.at(-1)).toBe(12_000);
    unsubscribe();
    expect(vi.getTimerCount()).toBe(0);
    // The ride's statistics go on without the ticker.
    ride(1, 50, 200);
    expect(get(session)).toMatchObject({ elapsedMs: 62_000, sampleCount: 60, normalizedPower: 200 });
    expect(get(session).tss).toBeGreaterThan(0);
  });

  it('goes back to the initial record on reset', () => {
    ride(1, 40, 200);
    resetSession();
    expect(get(session)).toMatchObject({ isActive: false, startedAt: null, sampleCount: 0, normalizedPower: 0, ftp: 200 });
    ride(1, 29, 200);
    expect(get(session).normalizedPower).toBe(0);
  });
});

describe('first load from the backend', () => {
  it('takes the answer, unless an update came in while it was asked for', async () => {
    const quiet = writable('initial');
    await loadUnlessUpdated(quiet, async () => 'loaded');
    expect(get(quiet)).toBe('loaded');

    const busy = writable('initial');
    await loadUnlessUpdated(busy, async () => {
      busy.set('from an event');
      return 'stale answer';
    });
    expect(get(busy)).toBe('from an event');
  });
});

describe('events into stores', () => {
  let handlers;
  beforeEach(() => {
    handlers = new Map();
    setTransport({
      listen: (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }
    });
    gearbox.set({ ...initialGearbox });
    powerHistory.set([]);
    resetSession();
  });
  afterEach(() => {
    stopEventListeners();
    setTransport(null);
  });
  const emit = (event, payload) => handlers.get(event)({ event, id: 1, payload });

  it('keeps the backend\'s stores while the listeners run', async () => {
    await startEventListeners();
    expect([...handlers.keys()]).toEqual(['telemetry-update', 'connection-update', 'gearbox-update']);

    const state = { ...initialGearbox, current_watts: 180, zone_index: 3, ftp: 250 };
    emit('gearbox-update', state);
    expect(get(gearbox)).toEqual(state);
    const reading = { power_watts: 175, cadence_rpm: 90, speed_kmh: 32, heart_rate: 0 };
    emit('telemetry-update', reading);
    expect(get(telemetry)).toEqual(reading);
    expect(get(powerHistory)).toMatchObject([{ power: 175, target: 180 }]);
    expect(get(session)).toMatchObject({ isActive: true, sampleCount: 1, ftp: 250, zoneSeconds: [0, 0, 0, 1, 0, 0, 0] });
    emit('connection-update', status('connected'));
    expect(get(connection)).toMatchObject({ square_connected: true, square_connected_at: Date.now() });

    stopEventListeners();
    expect(handlers.size).toBe(0);
  });

  it('takes the events between windows and the virtual gear', async () => {
    const taken = [];
    await listenConfigUpdated((value) => taken.push(value));
    await listenVirtualGear();
    await listenOverlayUnpinned();

    emit('config-updated', { ftp: 310 });
    expect(get(config)).toEqual({ ftp: 310 });
    expect(taken).toEqual([{ ftp: 310 }]);
    emit('virtual-gear-update', { front: 1, rear: 4 });
    expect(get(virtualGear)).toEqual({ front: 1, rear: 4 });
    emit('virtual-gear-update', undefined);
    expect(get(virtualGear)).toBeNull();
    overlayPinned.set(true);
    emit('overlay-unpinned', null);
    expect(get(overlayPinned)).toBe(false);
  });
});
