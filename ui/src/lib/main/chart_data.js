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

// The power axis: from 0 W up to a whole step above the highest value shown with a tenth to
// spare, a label at every step. So a label always stands above the line, and a flat line keeps
// off the chart's top edge. At most four steps, so that the labels keep apart in 180 px.
const kSteps = [10, 20, 25, 50, 100, 200, 250, 500, 1000];
const kMostSteps = 4;

export function powerAxis(highest) {
  const reach = Math.max(0, Number(highest) || 0) * 1.1;
  const fits = (step) => Math.floor(reach / step) + 1 <= kMostSteps;
  const step = kSteps.find(fits) ?? 1000 * Math.ceil(reach / (1000 * (kMostSteps - 1)));
  const count = Math.floor(reach / step) + 1;
  return { top: count * step, ticks: Array.from({ length: count + 1 }, (_, i) => i * step) };
}
