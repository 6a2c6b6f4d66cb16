// Built-in drivetrain presets (tooth counts) and the lookup of a drivetrain among them and the
// user's own presets. A single chainring of 100 teeth marks the controller's own 24-speed layout.
export const DRIVETRAIN_PRESETS = Object.freeze([
  {
    name: 'Square 24-speed',
    chainrings: [100],
    cassette: [133, 115, 101, 90, 81, 72, 65, 60, 54, 49, 45, 42, 38, 35, 33, 31, 29, 27, 25, 24, 22, 21, 19, 18]
  },
  { name: 'Shimano 105 11s 50/34', chainrings: [34, 50], cassette: [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11] },
  { name: 'Shimano 12s 50/34', chainrings: [34, 50], cassette: [34, 30, 27, 24, 21, 19, 17, 15, 14, 13, 12, 11] },
  { name: 'SRAM AXS 48/35', chainrings: [35, 48], cassette: [33, 28, 24, 21, 19, 17, 15, 13, 12, 11, 10] },
  { name: 'SRAM AXS 46/33', chainrings: [33, 46], cassette: [36, 32, 28, 24, 21, 19, 17, 15, 13, 11, 10] },
  { name: 'GRX 46/30', chainrings: [30, 46], cassette: [51, 45, 39, 33, 28, 24, 21, 18, 15, 12, 10] },
  { name: 'GRX 1x42', chainrings: [42], cassette: [51, 45, 39, 33, 28, 24, 21, 18, 15, 12, 10] }
]);

const sameTeeth = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((t, i) => t === b[i]);

export function listDrivetrainPresets(userPresets) {
  const user = Object.entries(userPresets ?? {}).map(([name, p]) => ({
    name,
    chainrings: p?.chainrings ?? [],
    cassette: p?.cassette ?? []
  }));
  return [...DRIVETRAIN_PRESETS, ...user];
}

export function findDrivetrainPreset(chainrings, cassette, userPresets) {
  const hit = listDrivetrainPresets(userPresets).find(
    (p) => sameTeeth(p.chainrings, chainrings) && sameTeeth(p.cassette, cassette)
  );
  return hit ? hit.name : null;
}
