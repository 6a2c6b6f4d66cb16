// The devices' connection state with what the pages derive from it: how many updates in a row
// showed a device reconnecting, and since when it has been connected.
import { get, writable } from 'svelte/store';

const kDevices = ['square', 'trainer'];

export const initialConnection = Object.freeze({
  square_connected: false,
  trainer_connected: false,
  square_name: null,
  trainer_name: null,
  square_status: 'disconnected',
  trainer_status: 'disconnected',
  square_reconnect_attempts: 0,
  trainer_reconnect_attempts: 0,
  square_connected_at: null,
  trainer_connected_at: null
});

export const connection = writable({ ...initialConnection });

// Whether `connection` holds what the backend said: the start values above are only a placeholder,
// which the pages do not show as "disconnected" until the first update or status read.
export const connectionKnown = writable(false);

// Every update counts for both devices, whichever one it was sent for.
export function applyConnectionUpdate(status) {
  const previous = get(connection);
  const next = {
    square_connected: status.square_connected,
    trainer_connected: status.trainer_connected,
    square_name: status.square_name,
    trainer_name: status.trainer_name,
    square_status: status.square_status,
    trainer_status: status.trainer_status
  };
  for (const device of kDevices) {
    const connected = Boolean(status[`${device}_connected`]);
    const reconnecting = status[`${device}_status`] === 'reconnecting';
    const wasReconnecting = previous[`${device}_status`] === 'reconnecting';
    const attempts = previous[`${device}_reconnect_attempts`];
    next[`${device}_reconnect_attempts`] = connected ? 0 : reconnecting ? (wasReconnecting ? attempts + 1 : 1) : 0;
    const since = previous[`${device}_connected`] ? previous[`${device}_connected_at`] : null;
    next[`${device}_connected_at`] = connected ? (since ?? Date.now()) : null;
  }
  connection.set(next);
  connectionKnown.set(true);
}

// A starting page's read of the status the backend holds (`read` answers a `ConnectionStatus`),
// taken unless an update came first; after a failed read the start values stand as known.
export async function loadConnectionStatus(read) {
  try {
    const status = await read();
    if (!get(connectionKnown)) applyConnectionUpdate(status);
  } finally {
    connectionKnown.set(true);
  }
}
