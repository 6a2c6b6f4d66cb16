// The overlay's figures: its window size per scale, the zone strip and the share of FTP.
export const kMinScale = 70;
export const kMaxScale = 150;
export const kScaleStep = 10;
export const kDefaultOpacity = 82;

// Logical pixels: the content scales, the 10 px drag strip does not.
export function windowSizeFor(scale) {
  return { width: Math.round((440 * scale) / 100), height: Math.round(10 + (150 * scale) / 100) };
}

export const scaleDown = (scale) => Math.max(kMinScale, scale - kScaleStep);
export const scaleUp = (scale) => Math.min(kMaxScale, scale + kScaleStep);

// One segment per zone: its share of the strip (the last zone reaches 1.5 of FTP).
export function zoneSegments(zones) {
  return (zones ?? []).map((zone, i) => {
    const lo = i === 0 ? 0 : zones[i - 1].max_pct;
    const hi = i === zones.length - 1 ? 1.5 : zone.max_pct;
    return { index: i, share: hi - lo };
  });
}

export const ftpPercent = (watts, ftp) => (ftp > 0 ? Math.round((watts / ftp) * 100) : null);
