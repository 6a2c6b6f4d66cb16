// The trainer in use, as the backend stores it: a trainer connection keeps the trainer's address,
// name and protocol in the backend's configuration, which this window's copy does not see. Each
// time a trainer connection starts, the copy takes those three keys from the backend, so that
// reconnecting, the trainer's tooltip and the scan dialog's "(current)" name the trainer in use.
import { getConfig } from '../backend/commands.js';
import { config } from '../stores/backend_state.js';
import { connectionStarted } from '../stores/connection.js';

const kTrainerKeys = ['trainer_address', 'trainer_name', 'trainer_protocol'];

export function storedTrainerFollower(read = getConfig) {
  let last = null;
  return (state) => {
    const before = last;
    last = state;
    if (!before || !connectionStarted(before, state, 'trainer')) return;
    read()
      .then((stored) => {
        const trainer = Object.fromEntries(kTrainerKeys.map((key) => [key, stored[key]]));
        // Without a copy yet there is nothing to correct: the start-up load brings the stored trainer.
        config.update((c) => (c ? { ...c, ...trainer } : c));
      })
      .catch((error) => console.warn('Failed to read the stored trainer:', error));
  };
}
