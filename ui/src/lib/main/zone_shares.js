// Shares of the ride's time per zone, for the statistics row and the summary.
export function zoneShares(zoneSeconds) {
  const total = zoneSeconds.reduce((sum, s) => sum + s, 0);
  return {
    total,
    zones: zoneSeconds.map((seconds, k) => {
      const share = total > 0 ? (seconds / total) * 100 : 0;
      return { k, seconds, share, rounded: Math.round(share) };
    })
  };
}

// The whole seconds of a ride of `rideMs` spent in each zone, in proportion to the zones' seconds
// and adding up to the ride's whole seconds (the largest remainders get the seconds that rounding
// down leaves over), so that the summary's zone times add up to its Duration.
export function zoneWholeSeconds(zoneSeconds, rideMs) {
  const total = zoneSeconds.reduce((sum, s) => sum + s, 0);
  const whole = Math.floor(rideMs / 1000);
  if (total <= 0) return zoneSeconds.map(() => 0);
  const exact = zoneSeconds.map((s) => (s / total) * whole);
  const seconds = exact.map(Math.floor);
  let left = whole - seconds.reduce((sum, s) => sum + s, 0);
  const byRemainder = exact.map((x, k) => [x - seconds[k], k]).sort((a, b) => b[0] - a[0]);
  for (const [, k] of byRemainder) {
    if (left <= 0) break;
    if (zoneSeconds[k] > 0) {
      seconds[k]++;
      left--;
    }
  }
  return seconds;
}
