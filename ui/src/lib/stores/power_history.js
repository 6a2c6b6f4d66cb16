// The recent readings for the power chart: { t (seconds since the page started), power, target }.
import { writable } from 'svelte/store';

export const kPowerHistoryLimit = 300;

export const powerHistory = writable([]);

export function recordPowerSample(power, target) {
  const t = performance.now() / 1000;
  powerHistory.update((samples) => {
    const next = [...samples, { t, power, target }];
    return next.length > kPowerHistoryLimit ? next.slice(next.length - kPowerHistoryLimit) : next;
  });
}
