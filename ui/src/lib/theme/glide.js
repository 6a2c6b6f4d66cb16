// A number that glides to each new reading (a spring). It settles once it is within less than the
// shown digit of its reading, so no frame is drawn that would not change a figure; and a reading
// equal to the last one starts no frames at all (a spring set to its own target still asks for one).
import { spring } from 'svelte/motion';

const kGlide = { stiffness: 0.15, damping: 0.4 };

export function glide(options = kGlide, precision = 0.5) {
  const store = spring(0, { ...options, precision });
  let target = 0;
  return {
    subscribe: store.subscribe,
    set(value) {
      if (value !== target) store.set((target = value));
    },
    // Stands at the reading at once: for a view shown again, whose frames stood still while it was
    // hidden, or that learns the reading only now.
    jump(value) {
      store.set((target = value), { hard: true });
    }
  };
}
