import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatDuration, formatUptime, intensityLabel } from './format.js';
import { isBusyStatus, isDownStatus, statusColor, statusText } from './status.js';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('texts', () => {
  it.each([
    [3_723_000, '1:02:03'],
    [65_000, '01:05'],
    [0, '00:00'],
    [59_999, '00:59'],
    [36_000_000, '10:00:00']
  ])('formatDuration(%i) is %s', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [49, 'Easy'],
    [50, 'Moderate'],
    [149, 'Moderate'],
    [150, 'Hard'],
    [299, 'Hard'],
    [300, 'Very Hard']
  ])('intensityLabel(%i) is %s', (tss, label) => expect(intensityLabel(tss)).toBe(label));

  it.each([
    [null, ''],
    [0, '0s'],
    [59, '59s'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h 0m'],
    [3 * 3600 + 125, '3h 2m']
  ])('formatUptime %s seconds ago is %s', (ago, text) =>
    expect(formatUptime(ago === null ? null : Date.now() - ago * 1000)).toBe(text)
  );
});

describe('device status', () => {
  it.each([
    ['connected', true, 'var(--color-status-connected)', false, false],
    ['connecting', false, 'var(--color-status-warning)', true, false],
    ['scanning', false, 'var(--color-status-warning)', true, false],
    ['reconnecting', false, 'var(--color-status-reconnecting)', true, false],
    ['disconnected', false, 'var(--color-status-error)', false, true],
    // A device task that faulted: an error, and down.
    ['error', false, 'var(--color-status-error)', false, true],
    ['something', false, 'var(--color-status-idle)', false, false]
  ])('%s (connected %s)', (status, connected, color, busy, down) => {
    expect(statusColor(status, connected)).toBe(color);
    expect(isBusyStatus(status, connected)).toBe(busy);
    expect(isDownStatus(status, connected)).toBe(down);
  });

  it.each([
    [['connected', true, 'Trainer', 'ftms', -75], 'Trainer connected via FTMS • uptime 1m'],
    [['connected', true, 'Square', undefined, null], 'Square connected'],
    [['connected', true, 'Trainer', 'BLE', -5], 'Trainer connected via BLE • uptime 5s'],
    [['scanning', false, 'Square'], 'Square scanning...'],
    [['connecting', false, 'Square'], 'Square scanning...'],
    [['reconnecting', false, 'Trainer'], 'Trainer reconnecting...'],
    [['disconnected', false, 'Trainer'], 'Trainer disconnected — click to reconnect'],
    [['error', false, 'Trainer'], 'Trainer error — click to reconnect'],
    [['odd', false, 'Square'], 'Square idle']
  ])('statusText %j', ([status, connected, label, protocol, ago], text) => {
    const since = ago == null ? null : Date.now() + ago * 1000;
    expect(statusText(status, connected, label, protocol, since)).toBe(text);
  });
});
