// What the connection band over the dashboard says: which devices are down or reconnecting, in
// which colours, and what its button reconnects.
import { isDownStatus } from '../status.js';

export const kExhaustedAttempts = 5;
const kLabels = { square: 'Square', trainer: 'Trainer' };

export function bannerState(c) {
  const devices = ['square', 'trainer'];
  const down = {};
  const reconnecting = {};
  for (const d of devices) {
    down[d] = isDownStatus(c[`${d}_status`], c[`${d}_connected`]);
    reconnecting[d] = !c[`${d}_connected`] && c[`${d}_status`] === 'reconnecting';
  }
  const anyDown = down.square || down.trainer;
  const anyReconnecting = reconnecting.square || reconnecting.trainer;
  if (!anyDown && !anyReconnecting) return null;
  const exhausted =
    c.square_reconnect_attempts >= kExhaustedAttempts || c.trainer_reconnect_attempts >= kExhaustedAttempts;

  const parts = [];
  for (const d of devices) {
    if (!reconnecting[d]) continue;
    const n = c[`${d}_reconnect_attempts`];
    parts.push(`${kLabels[d]} reconnecting...${n > 0 ? ` (attempt ${n})` : ''}`);
  }
  if (!(exhausted && anyReconnecting)) {
    for (const d of devices) {
      if (down[d]) parts.push(c[`${d}_status`] === 'error' ? `${kLabels[d]} error` : `${kLabels[d]} disconnected`);
    }
  }
  const tone = exhausted ? 'exhausted' : anyReconnecting ? 'reconnecting' : 'down';
  const showButton = (anyDown && !anyReconnecting) || exhausted;
  return {
    message: parts.join('  ·  '),
    tone,
    spinner: anyReconnecting && !exhausted,
    button: showButton ? (exhausted ? 'Retry' : 'Reconnect') : null,
    reconnect: {
      square: down.square || (exhausted && reconnecting.square),
      trainer: down.trainer || (exhausted && reconnecting.trainer)
    }
  };
}
