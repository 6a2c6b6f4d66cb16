// Which way the gear last moved: set on a change away from a gear other than index 0 (so the
// placeholder state's index 0 shows nothing), cleared 600 ms after the last change.
export const kShiftShowMs = 600;

export function gearChangeTracker(onChange) {
  let previous = 0;
  let timer = null;
  return {
    see(gear) {
      if (previous !== 0 && gear !== previous) {
        onChange({ dir: gear > previous ? 'up' : 'down', pulse: true });
        clearTimeout(timer);
        timer = setTimeout(() => onChange({ dir: null, pulse: false }), kShiftShowMs);
      }
      previous = gear;
    },
    stop() {
      clearTimeout(timer);
    }
  };
}
