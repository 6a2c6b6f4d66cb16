// The backend's three events keep the stores up to date while a page listens.
import { get } from 'svelte/store';
import { listen } from '../backend/events.js';
import { gearbox, telemetry } from './backend_state.js';
import { applyConnectionUpdate } from './connection.js';
import { recordPowerSample } from './power_history.js';
import { updateSession } from './session.js';

let removers = [];

function onTelemetry(reading) {
  telemetry.set(reading);
  const state = get(gearbox);
  recordPowerSample(reading.power_watts, state.current_watts);
  updateSession(reading.power_watts, state.zone_index, state.ftp);
}

// Registers the listeners one after the other; a failure leaves the earlier ones in place.
export async function startEventListeners() {
  removers.push(await listen('telemetry-update', (e) => onTelemetry(e.payload)));
  removers.push(await listen('connection-update', (e) => applyConnectionUpdate(e.payload)));
  removers.push(await listen('gearbox-update', (e) => gearbox.set(e.payload)));
}

export function stopEventListeners() {
  for (const remove of removers) remove();
  removers = [];
}
