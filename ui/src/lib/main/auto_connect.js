// The devices connect by themselves when the main window starts: the controller always, the
// trainer when one is stored. Neither waits for the other.
import { connectDevice, connectSquare, getConfig } from '../backend/commands.js';
import { config } from '../stores/backend_state.js';

export async function autoConnect() {
  let stored;
  try {
    stored = await getConfig();
    config.set(stored);
  } catch (error) {
    console.warn('Auto-connect startup:', error);
    return;
  }
  connectSquare().catch((error) => console.warn('Auto-connect Square:', error));
  if (stored?.trainer_address) {
    connectDevice(stored.trainer_address, stored.trainer_protocol).catch((error) =>
      console.warn('Auto-connect trainer:', error)
    );
  }
}
