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

// A zone's colour for small text on the dark cards: drawn toward the text colour, so that every
// palette's darkest zone colour still reads at 4.5:1 or more on the cards' background.
export const zoneTextColor = (index) => `color-mix(in srgb, ${zoneColor(index)} 70%, var(--color-text-primary))`;
