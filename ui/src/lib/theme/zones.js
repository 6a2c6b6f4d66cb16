// Zone colours follow the palette chosen on the document root (data-zone-palette).
export const ZONE_COLORS = Object.freeze(Array.from({ length: 7 }, (_, i) => `var(--color-zone-${i})`));

export function zoneColor(index) {
  return Number.isInteger(index) && index >= 0 && index < ZONE_COLORS.length ? ZONE_COLORS[index] : ZONE_COLORS[0];
}

// The root attribute for the configured palette; none for "default".
export function applyZonePalette(palette, root = document.documentElement) {
  if (palette && palette !== 'default') root.setAttribute('data-zone-palette', palette);
  else root.removeAttribute('data-zone-palette');
}
