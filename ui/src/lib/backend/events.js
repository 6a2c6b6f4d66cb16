// Events between the windows and from the backend. Every event reaches every window, the sender's
// own included, as the window layer delivers it.
import { invoke, listen } from './transport.js';

export { listen };

export const emitEvent = (event, payload) =>
  invoke('event|emit', { event, payload: payload === undefined ? null : payload });
