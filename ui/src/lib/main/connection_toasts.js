// Announces the devices connecting and dropping out, comparing each connection state with the one
// before (both devices start as not connected).
import { pushToast } from '../theme/toasts.js';

export function connectionToaster(push = pushToast) {
  let square = false;
  let trainer = false;
  return (state) => {
    if (!square && state.square_connected) push(`${state.square_name || 'Square'} connected`, 'success');
    else if (square && !state.square_connected) push('Square disconnected', 'warning');
    if (!trainer && state.trainer_connected) push(`${state.trainer_name || 'Trainer'} connected`, 'success');
    else if (trainer && !state.trainer_connected) push('Trainer disconnected — reconnecting...', 'warning', 5000);
    square = Boolean(state.square_connected);
    trainer = Boolean(state.trainer_connected);
  };
}
