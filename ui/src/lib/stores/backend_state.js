// What the window last heard from the backend: the configuration, the gearbox, the latest
// trainer reading and the DirCon server's virtual gear. Every window has its own copies.
import { writable } from 'svelte/store';

export const config = writable(null);

export const initialGearbox = Object.freeze({
  current_gear: 0,
  gear_display: 1,
  total_gears: 24,
  current_watts: 100,
  zone_name: 'Recovery',
  zone_index: 0,
  is_ramping: false,
  gear_ratio: 0.75,
  ftp: 200
});
export const gearbox = writable({ ...initialGearbox });

export const initialTelemetry = Object.freeze({ power_watts: 0, cadence_rpm: 0, speed_kmh: 0, heart_rate: 0 });
export const telemetry = writable({ ...initialTelemetry });

// The virtual gear that the DirCon server drives in bridge mode (front and rear index, chainring
// and cog teeth, ratio): null until the server reports one.
export const virtualGear = writable(null);

// Loads a store's first value from the backend unless an event has already brought a newer one:
// an answer that arrives after an update must not put the older state back.
export async function loadUnlessUpdated(store, fetch) {
  let updated = false;
  let first = true;
  const unsubscribe = store.subscribe(() => {
    if (first) first = false;
    else updated = true;
  });
  try {
    const value = await fetch();
    if (!updated) store.set(value);
  } finally {
    unsubscribe();
  }
}
