// The update on offer: checked once when the main window starts.
import { writable } from 'svelte/store';
import { checkForUpdate } from '../backend/window.js';

export const offeredUpdate = writable('');

// A failed check shows nothing.
export async function checkUpdateOnce() {
  try {
    const update = await checkForUpdate();
    if (update && update.version) offeredUpdate.set(String(update.version));
  } catch {
    // No banner.
  }
}
