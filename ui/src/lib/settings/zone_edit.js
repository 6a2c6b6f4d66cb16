// The power zones are kept as fractions of FTP and edited in watts.
export const DEFAULT_ZONE_PCTS = Object.freeze([0.6, 0.75, 0.88, 0.95, 1.05, 1.2, 9.99]);

// Halves round upward, as Math.round does for the positive numbers shown here.
export const watts = (pct, ftp) => Math.round(pct * ftp);
export const percent = (pct) => Math.round(pct * 100);

// Lower and upper bound in watts of every zone; the last zone has no upper bound. Without an FTP
// to reckon from (an emptied field) no bound is known: all are null.
export function zoneBounds(zones, ftp) {
  if (!zonesEditable(ftp)) return zones.map(() => ({ lo: null, hi: null }));
  return zones.map((zone, i) => ({
    lo: i === 0 ? 0 : watts(zones[i - 1].max_pct, ftp),
    hi: i === zones.length - 1 ? null : watts(zone.max_pct, ftp)
  }));
}

// Sound behaviour: below 1 W of FTP a bound in watts cannot become a fraction, so the editor rests.
export const zonesEditable = (ftp) => Number.isFinite(ftp) && ftp >= 1;

// Sets zone i (never the last) to `wanted` watts, kept above the zone before and below the zone
// after (when that one is not the last). Returns false when nothing could be set.
export function setZoneWatts(zones, ftp, i, wanted) {
  if (!zonesEditable(ftp) || i < 0 || i >= zones.length - 1) return false;
  const lo = i === 0 ? 0 : watts(zones[i - 1].max_pct, ftp);
  const hi = i + 1 < zones.length - 1 ? watts(zones[i + 1].max_pct, ftp) : Infinity;
  const value = Math.max(lo + 1, Math.min(wanted, hi - 1));
  zones[i].max_pct = value / ftp;
  return true;
}

export function resetZones(zones) {
  zones.forEach((zone, i) => {
    if (i < DEFAULT_ZONE_PCTS.length) zone.max_pct = DEFAULT_ZONE_PCTS[i];
  });
}

// A number field's text as a whole number; 0 when it holds none.
export function wholeNumber(text) {
  const n = parseInt(String(text), 10);
  return Number.isFinite(n) ? n : 0;
}
