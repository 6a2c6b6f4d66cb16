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

// When each device connected, kept for this window's session (sessionStorage outlives a reload of
// the page, not the program): a reloaded page finds a device that stayed connected with its time.
const kSinceKey = 'tandrel_connected_since';

function storedSince() {
  try {
    return JSON.parse(globalThis.sessionStorage?.getItem(kSinceKey) ?? 'null') ?? {};
  } catch {
    return {};
  }
}

const sinceOf = (state, device) => ({ name: state[`${device}_name`] ?? null, at: state[`${device}_connected_at`] });

function storeSince(state) {
  const since = {};
  for (const device of kDevices) {
    if (state[`${device}_connected_at`] !== null) since[device] = sinceOf(state, device);
  }
  try {
    globalThis.sessionStorage?.setItem(kSinceKey, JSON.stringify(since));
  } catch {
    // Without storage a reload starts the times again.
  }
}

// Whether `after` shows a connection of `device` that `before` did not: it connected, or it is
// connected under another name (another device took the place of the one in use).
export function connectionStarted(before, after, device) {
  if (!after[`${device}_connected`]) return false;
  return !before[`${device}_connected`] || (before[`${device}_name`] ?? null) !== (after[`${device}_name`] ?? null);
}

// Whether `after` shows a connection of `device` that the backend reports: it connected, or its
// status turned to "connected" while it stayed connected (a connection made while one was in place
// reports "connecting", then "connected", without a drop in between). The connection reported may
// be the one in use, kept, or another device that took its place under the same name.
export function connectionReported(before, after, device) {
  if (!after[`${device}_connected`]) return false;
  return !before[`${device}_connected`] || (before[`${device}_status`] !== 'connected' && after[`${device}_status`] === 'connected');
}

// Whether a connection of `device` began between two states of `connection`: as an update shows it
// (`connectionStarted`), or as `connectionReplaced` set it later.
export function connectionBegan(before, after, device) {
  if (connectionStarted(before, after, device)) return true;
  return after[`${device}_connected`] && before[`${device}_connected_at`] !== after[`${device}_connected_at`];
}

// Another device took the place of the one in use without a drop, under the same name: only what
// the backend stored tells them apart. Its connection starts now.
export function connectionReplaced(device) {
  const current = get(connection);
  if (!current[`${device}_connected`]) return;
  const next = { ...current, [`${device}_connected_at`]: Date.now() };
  connection.set(next);
  storeSince(next);
}

// Every update counts for both devices, whichever one it was sent for. A connection starts as
// `connectionStarted` says (a trainer picked in the scan dialog replaces the one in use without
// dropping it). The first state the page learns keeps the times stored before a reload for the
// devices still connected under the same name.
export function applyConnectionUpdate(status) {
  const previous = get(connection);
  const before = get(connectionKnown) ? null : storedSince();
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
    let since = connectionStarted(previous, status, device) ? null : previous[`${device}_connected_at`];
    const stored = before?.[device];
    if (stored && stored.name === (status[`${device}_name`] ?? null)) since = stored.at;
    next[`${device}_connected_at`] = connected ? (since ?? Date.now()) : null;
  }
  connection.set(next);
  connectionKnown.set(true);
  storeSince(next);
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
