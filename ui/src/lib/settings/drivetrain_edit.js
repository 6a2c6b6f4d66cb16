// Editing the virtual drivetrain: tooth limits, ordering and the colour of each gear ratio.
export const kChainringLimits = Object.freeze({ min: 20, max: 60 });
export const kCogLimits = Object.freeze({ min: 8, max: 60 });
export const kMaxChainrings = 3;
export const kNewChainring = 34;
export const kNewCog = 15;

const clamp = (v, { min, max }) => Math.min(max, Math.max(min, v));

export const sortChainrings = (list) => list.sort((a, b) => a - b);
export const sortCassette = (list) => list.sort((a, b) => b - a);

// Digits only, at most two of them.
export const typedTeeth = (text) => String(text).replace(/\D/g, '').slice(0, 2);

// The value a tooth field commits on leaving: the text as a whole number within the limits, or the
// entry's previous value when the text holds no number.
export function committedTeeth(text, previous, limits) {
  const n = parseInt(text, 10);
  return Number.isFinite(n) ? clamp(n, limits) : previous;
}

export const steppedTeeth = (value, delta, limits) => clamp(value + delta, limits);

export function ratioColor(r, lo, hi) {
  if (hi === lo) return 'rgba(0, 212, 255, 0.25)';
  const t = (r - lo) / (hi - lo);
  return `rgba(${Math.round(255 * t)}, ${Math.round(212 - 78 * t)}, ${Math.round(255 - 255 * t)}, ${0.15 + 0.25 * t})`;
}

// Rows per cog, one ratio per chainring, and the footer's figures.
export function ratioTable(chainrings, cassette) {
  const all = cassette.flatMap((cog) => chainrings.map((ring) => ring / cog));
  const lo = all.length ? Math.min(...all) : 0;
  const hi = all.length ? Math.max(...all) : 0;
  const rows = cassette.map((cog) => ({
    cog,
    cells: chainrings.map((ring) => ({ ratio: ring / cog, text: (ring / cog).toFixed(2), color: ratioColor(ring / cog, lo, hi) }))
  }));
  return { rows, lo, hi, gears: chainrings.length * cassette.length };
}
