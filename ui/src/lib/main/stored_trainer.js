// The trainer in use, as the backend stores it: a trainer connection keeps the trainer's address,
// name and protocol in the backend's configuration, which this window's copy does not see. Each
// time the backend reports a trainer connection, the copy takes those three keys from the backend,
// so that reconnecting, the trainer's tooltip and the scan dialog's "(current)" name the trainer in
// use. Two trainers of one model advertise one name: where a reported connection stores another
// address than the one in use, another trainer took its place, and its connection starts now.
import { get } from 'svelte/store';
import { getConfig } from '../backend/commands.js';
import { config } from '../stores/backend_state.js';
import { connectionBegan, connectionReplaced, connectionReported, connectionStarted } from '../stores/connection.js';

const kTrainerKeys = ['trainer_address', 'trainer_name', 'trainer_protocol'];

export function storedTrainerFollower(read = getConfig) {
  let last = null;
  return (state) => {
    const before = last;
    last = state;
    if (!before || !(connectionReported(before, state, 'trainer') || connectionStarted(before, state, 'trainer'))) return;
    // A connection the update itself began needs no telling apart; one kept or replaced does.
    const inUse = before.trainer_connected && !connectionBegan(before, state, 'trainer') ? get(config)?.trainer_address : undefined;
    read()
      .then((stored) => {
        const trainer = Object.fromEntries(kTrainerKeys.map((key) => [key, stored[key]]));
        // Without a copy yet there is nothing to correct: the start-up load brings the stored trainer.
        config.update((c) => (c ? { ...c, ...trainer } : c));
        if (inUse !== undefined && inUse !== trainer.trainer_address) connectionReplaced('trainer');
      })
      .catch((error) => console.warn('Failed to read the stored trainer:', error));
  };
}
