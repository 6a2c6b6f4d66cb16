// What the overlay cannot read back from the backend when it starts: the latest trainer reading and
// the DirCon server's virtual gear reach the windows only as events, and the overlay's page is made
// when it is first shown, after them. The main window has heard every event since the program
// started and hands its copies over when the overlay asks.
import { get } from 'svelte/store';
import { kEvents } from '../backend/event_names.js';
import { emitEventTo, listen } from '../backend/events.js';
import { telemetry, virtualGear } from '../stores/backend_state.js';

const kStores = { telemetry, virtual_gear: virtualGear };

// The main window's side: every request is answered with its copies. Resolves to the remover.
export const answerOverlayViewRequests = () =>
  listen(kEvents.overlayViewRequest, () =>
    emitEventTo('overlay', kEvents.overlayView, { telemetry: get(telemetry), virtual_gear: get(virtualGear) }).catch((error) =>
      console.error('Failed to hand the overlay its view:', error)
    )
  );

// The overlay's side: asks once and takes each copy unless an event has brought a newer value in
// the meantime (an answer can arrive after an event the main window had not yet heard). Resolves
// once the answer is in the stores.
export async function takeMainWindowView() {
  const updated = new Set();
  const watches = Object.entries(kStores).map(([key, store]) => {
    let first = true;
    return store.subscribe(() => (first ? (first = false) : updated.add(key)));
  });
  let remove = () => {};
  try {
    const view = await new Promise((resolve, reject) => {
      listen(kEvents.overlayView, (e) => resolve(e.payload ?? {}))
        .then((remover) => {
          remove = remover;
          return emitEventTo('main', kEvents.overlayViewRequest);
        })
        .catch(reject);
    });
    for (const [key, store] of Object.entries(kStores)) if (key in view && !updated.has(key)) store.set(view[key]);
  } finally {
    remove();
    for (const unwatch of watches) unwatch();
  }
}
