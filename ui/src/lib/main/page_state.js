// What the main window's parts share: its dialogs, the other windows (the overlay's pin among
// them), and how a change of the configuration is saved.
import { get, writable } from 'svelte/store';
import { getConfig, saveConfig } from '../backend/commands.js';
import { kEvents } from '../backend/event_names.js';
import { emitEventTo } from '../backend/events.js';
import { windowByLabel } from '../backend/window.js';
import { config } from '../stores/backend_state.js';
import { overlayPinned } from '../stores/overlay_pinned.js';

export const scanDialogOpen = writable(false);
export const showShortcutHelp = writable(false);

export async function openSettingsWindow() {
  try {
    const settings = windowByLabel('settings');
    await settings.show();
    await settings.setFocus();
  } catch (error) {
    console.error('Failed to open settings:', error);
  }
}

export async function toggleOverlay() {
  const pinned = !get(overlayPinned);
  overlayPinned.set(pinned);
  try {
    const overlay = windowByLabel('overlay');
    if (pinned) {
      await overlay.show();
      await overlay.setFocus();
    } else {
      await overlay.hide();
    }
  } catch (error) {
    console.error('Overlay toggle failed:', error);
  }
}

// Applies one change (one or more keys) to the configuration the backend holds now, so that what
// the trainer connection or the settings window stored meanwhile is kept, and saves it whole.
// Rejects when either the read or the save fails; the caller says what that means. The saved
// configuration goes to the overlay as the settings window's does, so that the HUD knows the mode
// (to the overlay alone: this window has it already, and must not take it back after a newer one).
export async function applyConfigChange(change) {
  const next = { ...(await getConfig()), ...change };
  config.set(next);
  await saveConfig(next);
  emitEventTo('overlay', kEvents.configUpdated, next).catch((error) => console.error('Failed to tell the overlay of the configuration:', error));
  return next;
}
