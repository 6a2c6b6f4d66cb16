// The one place where events become store updates. Each page starts the listeners it needs when
// it is mounted and removes them when it goes; every listen answers a promise of the remover.
import { get } from 'svelte/store';
import { listen } from '../backend/events.js';
import { kEvents } from '../backend/event_names.js';
import { config, gearbox, telemetry, virtualGear } from './backend_state.js';
import { applyConnectionUpdate } from './connection.js';
import { overlayPinned } from './overlay_pinned.js';
import { recordPowerSample } from './power_history.js';
import { updateSession } from './session.js';

let removers = [];

function onTelemetry(reading) {
  telemetry.set(reading);
  const state = get(gearbox);
  recordPowerSample(reading.power_watts, state.current_watts);
  updateSession(reading.power_watts, state.zone_index, state.ftp);
}

// The backend's three events, for the main page and the overlay. Registers the listeners one
// after the other; a failure leaves the earlier ones in place.
export async function startEventListeners() {
  removers.push(await listen(kEvents.telemetryUpdate, (e) => onTelemetry(e.payload)));
  removers.push(await listen(kEvents.connectionUpdate, (e) => applyConnectionUpdate(e.payload)));
  removers.push(await listen(kEvents.gearboxUpdate, (e) => gearbox.set(e.payload)));
}

export function stopEventListeners() {
  for (const remove of removers) remove();
  removers = [];
}

// The configuration another window saved replaces `config`; `then` gets it afterwards.
export const listenConfigUpdated = (then = () => {}) =>
  listen(kEvents.configUpdated, (e) => {
    config.set(e.payload);
    then(e.payload);
  });

export const listenVirtualGear = () => listen(kEvents.virtualGearUpdate, (e) => virtualGear.set(e.payload ?? null));

export const listenOverlayUnpinned = () => listen(kEvents.overlayUnpinned, () => overlayPinned.set(false));
