// Announces the devices connecting and dropping out, comparing each connection state with the one
// before. The first state the page learns is where it starts, not news: a reloaded page does not
// announce devices that were connected all along. Another trainer taking the place of the one in
// use is announced as its connection begins, also one of the same name.
import { get } from 'svelte/store';
import { connectionBegan, connectionKnown } from '../stores/connection.js';
import { pushToast } from '../theme/toasts.js';

export function connectionToaster(push = pushToast, known = () => get(connectionKnown)) {
  let last = null;
  return (state) => {
    const before = last;
    last = state;
    if (!before || !known()) return;
    if (connectionBegan(before, state, 'square')) push(`${state.square_name || 'Square'} connected`, 'success');
    else if (before.square_connected && !state.square_connected) push('Square disconnected', 'warning');
    if (connectionBegan(before, state, 'trainer')) push(`${state.trainer_name || 'Trainer'} connected`, 'success');
    else if (before.trainer_connected && !state.trainer_connected) push('Trainer disconnected — reconnecting...', 'warning', 5000);
  };
}
