import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setTransport } from '../backend/transport.js';
import { config } from '../stores/backend_state.js';
import { connectionToaster } from './connection_toasts.js';
import { applyConfigChange } from './page_state.js';
import { createScanner } from './scan.js';
import { shortcutFor } from './shortcuts.js';
import { clampToMonitors, geometrySaver, kWindowStateKey, restoreWindowGeometry } from './window_geometry.js';

describe('shortcuts', () => {
  it.each([
    ['?', {}, 'openHelp'],
    ['?', { ctrl: true }, null],
    ['Escape', {}, null],
    ['Escape', { helpOpen: true, scanOpen: true }, 'closeHelp'],
    ['Escape', { scanOpen: true }, 'closeScan'],
    [',', { ctrl: true }, 'openSettings'],
    ['r', { ctrl: true }, 'reconnectAll'],
    ['R', { ctrl: true }, null],
    ['r', {}, null],
    ['h', { ctrl: true }, 'toggleOverlay'],
    ['F11', {}, 'toggleFullscreen'],
    ['ArrowUp', {}, 'gearUp'],
    ['ArrowDown', {}, 'gearDown'],
    ['ArrowRight', {}, 'fineUp'],
    ['ArrowLeft', {}, 'fineDown'],
    // Sound behaviour: a focused field keeps its keys, and inside a dialog only Escape acts.
    ['ArrowUp', { typing: true }, null],
    ['?', { typing: true }, null],
    ['ArrowUp', { helpOpen: true }, null],
    ['r', { ctrl: true, scanOpen: true }, null],
    // Sound behaviour: in bridge mode nothing follows the gearbox, so the arrows leave it alone.
    ['ArrowUp', { bridge: true }, null],
    ['ArrowLeft', { bridge: true }, null],
    ['h', { ctrl: true, bridge: true }, 'toggleOverlay']
  ])('%s with %j', (key, state, action) => expect(shortcutFor(key, state)).toBe(action));
});

describe('window geometry', () => {
  const monitor = (x, y, width, height, work) => ({
    position: { x, y },
    size: { width, height },
    ...(work ? { workArea: { position: { x: work[0], y: work[1] }, size: { width: work[2], height: work[3] } } } : {})
  });
  const two = [monitor(0, 0, 1920, 1080, [0, 32, 1920, 1048]), monitor(1920, 0, 2560, 1440)];

  // Sound behaviour: the position is clamped to the monitors in place of a fixed range.
  it.each([
    [{ x: 100, y: 100, width: 1200, height: 800 }, { x: 100, y: 100 }],
    [{ x: -32000, y: -32000, width: 1200, height: 800 }, { x: 0, y: 32 }],
    [{ x: 100, y: 0, width: 1200, height: 800 }, { x: 100, y: 32 }],
    [{ x: 1800, y: 900, width: 1200, height: 800 }, { x: 1920, y: 640 }],
    [{ x: 9999, y: 100, width: 1200, height: 800 }, { x: 3280, y: 100 }],
    [{ x: 100, y: 100, width: 3000, height: 800 }, { x: 0, y: 100 }],
    [{ x: 50, y: 50 }, { x: 50, y: 50 }]
  ])('%j goes to %j', (saved, place) => expect(clampToMonitors(saved, two)).toEqual(place));

  it('has no place without monitors', () => {
    expect(clampToMonitors({ x: 0, y: 0 }, [])).toBeNull();
    expect(clampToMonitors({ x: 0, y: 0 }, null)).toBeNull();
  });

  function fakeWindow(monitors = two) {
    return {
      calls: [],
      availableMonitors() {
        this.calls.push(['monitors']);
        return monitors instanceof Error ? Promise.reject(monitors.message) : Promise.resolve(monitors);
      },
      setPosition(x, y) {
        this.calls.push(['position', x, y]);
        return Promise.resolve();
      },
      setSize(width, height) {
        this.calls.push(['size', width, height]);
        return Promise.resolve();
      },
      outerPosition: () => Promise.resolve({ x: 10, y: 20 }),
      outerSize: () => Promise.resolve({ width: 1000, height: 700 })
    };
  }
  const storage = (value) => {
    const map = new Map(value === undefined ? [] : [[kWindowStateKey, value]]);
    return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v), map };
  };

  it.each([
    [undefined, []],
    ['not json', []],
    ['null', []],
    [JSON.stringify({ x: 10, y: 40, width: 1200, height: 800 }), [['monitors'], ['position', 10, 40], ['size', 1200, 800]]],
    [JSON.stringify({ x: 10, y: 40, width: 0, height: 800 }), [['monitors'], ['position', 10, 40]]],
    [JSON.stringify({ width: 1000, height: 700 }), [['size', 1000, 700]]]
  ])('restores %s', async (stored, calls) => {
    const win = fakeWindow();
    await restoreWindowGeometry(storage(stored), win);
    expect(win.calls).toEqual(calls);
  });

  it('applies the size when the monitors cannot be read', async () => {
    const win = fakeWindow(new Error('not supported'));
    await restoreWindowGeometry(storage(JSON.stringify({ x: 1, y: 2, width: 900, height: 600 })), win);
    expect(win.calls).toEqual([['monitors']]);
  });

  it('writes the geometry once, 500 ms after the last of a burst', async () => {
    vi.useFakeTimers();
    const store = storage();
    const saver = geometrySaver(store, fakeWindow());
    for (let i = 0; i < 10; i++) {
      saver.schedule();
      await vi.advanceTimersByTimeAsync(40);
    }
    await vi.advanceTimersByTimeAsync(459);
    expect(store.map.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(JSON.parse(store.map.get(kWindowStateKey))).toEqual({ x: 10, y: 20, width: 1000, height: 700 });
    saver.schedule();
    saver.cancel();
    store.map.clear();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.map.size).toBe(0);
    vi.useRealTimers();
  });
});

describe('connection toasts', () => {
  // `at`: when the trainer's connection began, as the connection store keeps it.
  const c = (square, trainer, trainerName = null, at = trainer ? 1 : null) => ({
    square_connected: square,
    trainer_connected: trainer,
    square_name: null,
    trainer_name: trainerName,
    trainer_connected_at: at
  });

  it('announces each device connecting and dropping out, and another trainer taking over', () => {
    const said = [];
    const toast = connectionToaster((...args) => said.push(args), () => true);
    toast(c(false, false));
    toast(c(true, false));
    toast(c(true, true, 'KICKR CORE 0002'));
    toast(c(true, true, 'KICKR CORE 0002'));
    // Sound behaviour: a trainer picked while another is connected replaces it without a drop.
    toast(c(true, true, 'Zwift Hub 0003', 2));
    // Another trainer of the same name: only its connection's start tells.
    toast(c(true, true, 'Zwift Hub 0003', 3));
    toast(c(false, false, 'Zwift Hub 0003'));
    toast(c(false, true, ''));
    expect(said).toEqual([
      ['Square connected', 'success'],
      ['KICKR CORE 0002 connected', 'success'],
      ['Zwift Hub 0003 connected', 'success'],
      ['Zwift Hub 0003 connected', 'success'],
      ['Square disconnected', 'warning'],
      ['Trainer disconnected — reconnecting...', 'warning', 5000],
      ['Trainer connected', 'success']
    ]);
  });

  it('sound behaviour: takes the first state it learns as it stands', () => {
    const said = [];
    let known = false;
    const toast = connectionToaster((...args) => said.push(args), () => known);
    toast(c(false, false));
    // The state a reloaded page reads at start: connected all along.
    toast(c(true, true, 'KICKR CORE 0002'));
    known = true;
    toast(c(true, true, 'KICKR CORE 0002'));
    expect(said).toEqual([]);
    toast(c(true, false, 'KICKR CORE 0002'));
    expect(said).toEqual([['Trainer disconnected — reconnecting...', 'warning', 5000]]);
  });
});

describe('configuration changes', () => {
  let calls;
  beforeEach(() => {
    calls = [];
    config.set({ ftp: 200, trainer_address: null, app_mode: 'standalone' });
  });
  afterEach(() => setTransport(null));

  // Sound behaviour: the saved configuration goes to the overlay, so that the HUD follows a change
  // of mode made here.
  it('applies the change to what the backend holds now, saves it whole and tells the overlay', async () => {
    setTransport({
      invoke: async (command, args) => {
        calls.push([command, args]);
        return command === 'get_config' ? { ftp: 200, trainer_address: 'AA', app_mode: 'standalone' } : null;
      }
    });
    await applyConfigChange({ app_mode: 'bridge' });
    const saved = { ftp: 200, trainer_address: 'AA', app_mode: 'bridge' };
    expect(calls).toEqual([
      ['get_config', {}],
      ['save_config', { config: saved }],
      ['event|emit_to', { target: 'overlay', event: 'config-updated', payload: saved }]
    ]);
    expect(get(config)).toEqual(saved);
  });

  it('rejects when the backend cannot be read, and saves nothing', async () => {
    setTransport({
      invoke: async (command, args) => {
        calls.push([command, args]);
        throw 'Command get_config is not built yet';
      }
    });
    await expect(applyConfigChange({ ftp: 300 })).rejects.toBe('Command get_config is not built yet');
    expect(calls).toEqual([['get_config', {}]]);
  });
});

describe('trainer scan', () => {
  const kKickr = { name: 'KICKR', address: 'F7', protocol: 'ftms' };
  const kHub = { name: 'Zwift Hub', address: 'D2', protocol: 'zwift' };
  let sent;
  let answers;

  // Every command waits until the test settles it.
  beforeEach(() => {
    sent = [];
    answers = [];
    config.set({ trainer_address: 'D2' });
    setTransport({
      invoke: (command, args) => {
        sent.push([command, args]);
        return new Promise((resolve, reject) => answers.push({ resolve, reject }));
      }
    });
  });
  afterEach(() => setTransport(null));

  it.each([
    ['nothing', [], null],
    ['one find', [kKickr], 'F7'],
    ['the stored trainer among others', [kKickr, kHub], 'D2'],
    ['several without the stored one', [kKickr, { ...kHub, address: 'C1' }], null]
  ])('preselects after finding %s', async (_, devices, selected) => {
    const scan = createScanner();
    const done = scan.scan();
    expect(get(scan)).toMatchObject({ scanning: true, devices: [], selected: null, error: '' });
    answers[0].resolve({ devices });
    await done;
    expect(get(scan)).toMatchObject({ scanning: false, devices, selected, error: '' });
  });

  it('lets a superseded or cleared scan change nothing', async () => {
    const scan = createScanner();
    // The earlier scan's result comes first, then the later one's error.
    let earlier = scan.scan();
    let later = scan.scan();
    answers[0].resolve({ devices: [kKickr] });
    await earlier;
    expect(get(scan)).toMatchObject({ scanning: true, devices: [], selected: null });
    answers[1].reject('Scan start failed: adapter busy');
    await later;
    expect(get(scan)).toMatchObject({ scanning: false, devices: [], error: 'Scan start failed: adapter busy' });

    // The later scan's result comes first, then the earlier one's error.
    earlier = scan.scan();
    later = scan.scan();
    answers[3].resolve({ devices: [kHub] });
    await later;
    answers[2].reject('Scan start failed: adapter busy');
    await earlier;
    expect(get(scan)).toMatchObject({ scanning: false, devices: [kHub], selected: 'D2', error: '' });

    const cleared = scan.scan();
    scan.clear();
    answers[4].resolve({ devices: [kHub] });
    await cleared;
    expect(get(scan)).toMatchObject({ scanning: false, devices: [], selected: null, error: '' });
  });

  it('connects the selection, replacing the error on failure or clearing it first when asked', async () => {
    const scan = createScanner();
    const found = scan.scan();
    answers[0].resolve({ devices: [kKickr, kHub] });
    await found;
    scan.select('F7');

    let connecting = scan.connect();
    expect(get(scan).connecting).toBe(true);
    answers[1].reject('Connection failed: timeout');
    expect(await connecting).toBe(false);
    expect(get(scan)).toMatchObject({ connecting: false, error: 'Connection failed: timeout' });

    connecting = scan.connect();
    expect(get(scan).error).toBe('Connection failed: timeout');
    answers[2].resolve(null);
    expect(await connecting).toBe(true);
    expect(get(scan).error).toBe('Connection failed: timeout');

    connecting = scan.connect({ clearError: true });
    expect(get(scan).error).toBe('');
    answers[3].resolve(null);
    expect(await connecting).toBe(true);
    expect(sent.slice(1)).toEqual(Array(3).fill(['connect_device', { address: 'F7', protocol: 'ftms' }]));
  });

  it('connects nothing without a selection', async () => {
    const scan = createScanner();
    expect(await scan.connect({ clearError: true })).toBe(false);
    expect(sent).toEqual([]);
  });
});
