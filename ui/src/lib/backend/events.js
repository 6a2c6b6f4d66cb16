// Events between the windows and from the backend. Every event reaches every window, the sender's
// own included, as the window layer delivers it.
import { invoke, listen } from './transport.js';

export { listen };

export const emitEvent = (event, payload) =>
  invoke('event|emit', { event, payload: payload === undefined ? null : payload });

// The same event to one window only (its label).
export const emitEventTo = (target, event, payload) =>
  invoke('event|emit_to', { target, event, payload: payload === undefined ? null : payload });
