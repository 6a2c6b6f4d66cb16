// The power history as the chart's columns: seconds since the oldest kept sample, power, target.
export function chartData(samples) {
  const t0 = samples[0]?.t ?? 0;
  return [samples.map((s) => s.t - t0), samples.map((s) => s.power), samples.map((s) => s.target)];
}

const round = (v) => (v == null || Number.isNaN(v) ? '—' : String(Math.round(v)));

// The hover box's three lines for one sample.
export function hoverLines(x, power, target) {
  return [`${round(x)}${x == null ? '' : 's'}`, `${round(power)}${power == null ? '' : 'W'}`, `Target: ${round(target)}${target == null ? '' : 'W'}`];
}
