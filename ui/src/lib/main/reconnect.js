// Reconnecting one device on the rider's request: the controller always, the trainer at its
// stored address, or through the scan dialog when none is stored.
import { get } from 'svelte/store';
import { connectDevice, connectSquare } from '../backend/commands.js';
import { config } from '../stores/backend_state.js';
import { scanDialogOpen } from './page_state.js';

export function reconnectSquare() {
  connectSquare().catch((error) => console.warn('Square reconnect failed:', error));
}

export function reconnectTrainer() {
  const stored = get(config);
  if (!stored?.trainer_address) {
    scanDialogOpen.set(true);
    return;
  }
  connectDevice(stored.trainer_address, stored.trainer_protocol).catch((error) =>
    console.warn('Trainer reconnect failed:', error)
  );
}
