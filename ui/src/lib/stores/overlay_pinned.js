// Whether the main window has shown the overlay: set by its pin, cleared when the overlay
// unpins itself.
import { writable } from 'svelte/store';

export const overlayPinned = writable(false);
