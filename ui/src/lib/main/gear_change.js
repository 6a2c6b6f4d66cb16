// Which way the gear last moved, shown for 600 ms after the last change. The gearbox's gear counts
// from a change away from a gear other than index 0 (so the placeholder state's index 0 shows
// nothing). In bridge mode the DirCon server's virtual gear moves instead: up when its ratio
// rises; the first gear a server reports shows nothing.
export const kShiftShowMs = 600;

export function gearChangeTracker(onChange) {
  let previousGear = 0;
  let previousRatio = null;
  let timer = null;

  function cue(dir) {
    onChange({ dir, pulse: true });
    clearTimeout(timer);
    timer = setTimeout(() => onChange({ dir: null, pulse: false }), kShiftShowMs);
  }

  return {
    // `shown`: whether the gearbox is what the page shows (standalone mode).
    seeGear(gear, shown) {
      if (shown && previousGear !== 0 && gear !== previousGear) cue(gear > previousGear ? 'up' : 'down');
      previousGear = gear;
    },
    // `shown`: whether the virtual gear is what the page shows (bridge mode).
    seeVirtualGear(virtualGear, shown) {
      const ratio = virtualGear?.ratio || null;
      if (shown && previousRatio !== null && ratio !== null && ratio !== previousRatio) cue(ratio > previousRatio ? 'up' : 'down');
      previousRatio = ratio;
    },
    stop() {
      clearTimeout(timer);
    }
  };
}
