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
