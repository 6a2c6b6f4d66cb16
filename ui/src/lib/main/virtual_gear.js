// The DirCon server's virtual gear ("virtual-gear-update": front and rear index, chainring and cog
// teeth, ratio), which the gear drawing shows in bridge mode. Null until the server reports one.
import { writable } from 'svelte/store';
import { listen } from '../backend/events.js';

export const virtualGear = writable(null);

export function listenVirtualGear() {
  return listen('virtual-gear-update', (e) => virtualGear.set(e.payload ?? null));
}
