// The geometry of the gear drawing: chainrings as squares on the left (only for two or more rings,
// and not for the controller's own layout), one rising bar per cog, the selected ones in the zone
// colour. Units of a drawing 76 high.
const kHeight = 76;
const kRingPitch = 32;
const kRingSize = 28;
const kBarPitch = 17;
const kBarWidth = 14;
const kBarBase = 72;

export function gearLayout({ chainrings = [], cassette = [], currentGear = 0, totalGears = 24, gearDisplay = 1 }) {
  const controller = chainrings.length === 1 && chainrings[0] === 100;
  const ringsDrawn = !controller && chainrings.length >= 2;
  const cogs = cassette.length;
  const rear = ringsDrawn ? (cogs > 0 ? currentGear % cogs : 0) : currentGear;
  const front = ringsDrawn && cogs > 0 ? Math.floor(currentGear / cogs) : 0;

  const rings = ringsDrawn
    ? chainrings.map((teeth, i) => ({ x: kRingPitch * i + 4, y: 44, size: kRingSize, teeth, selected: i === front }))
    : [];
  const w0 = ringsDrawn ? kRingPitch * chainrings.length + 8 : 0;

  let bars;
  if (controller) {
    const n = totalGears;
    bars = Array.from({ length: n }, (_, i) => ({ height: 28 + (24 * i) / Math.max(1, n - 1), teeth: null }));
  } else {
    const fewest = Math.min(...cassette);
    const most = Math.max(...cassette);
    bars = cassette.map((teeth) => ({
      height: most === fewest ? 40 : 28 + (24 * (teeth - fewest)) / (most - fewest),
      teeth
    }));
  }
  bars = bars.map((bar, i) => ({ ...bar, x: w0 + kBarPitch * i + 4, y: kBarBase - bar.height, width: kBarWidth, selected: i === rear }));

  const width = w0 + kBarPitch * bars.length - 3 + 16;
  const caption = controller
    ? `Gear ${gearDisplay}/${totalGears}`
    : `${chainrings[front] ?? chainrings[0] ?? 0}×${cassette[rear] ?? 0}`;
  return { width, height: kHeight, rings, bars, caption, controller };
}

// In bridge mode the drawing shows the virtual gear that the DirCon server drives ({ front, rear }
// indices); before the server reports one, the gear it starts in: first ring, middle cog.
export function virtualGearLayout({ chainrings = [], cassette = [], virtualGear = null, totalGears = 24 }) {
  const gear = virtualGear ?? { front: 0, rear: Math.floor(cassette.length / 2) };
  const controller = chainrings.length === 1 && chainrings[0] === 100;
  const ringsDrawn = !controller && chainrings.length >= 2;
  const rear = gear.rear ?? 0;
  const position = { gearDisplay: rear + 1, totalGears: cassette.length || totalGears };
  const layout = gearLayout({ chainrings, cassette, currentGear: ringsDrawn ? (gear.front ?? 0) * cassette.length + rear : rear, ...position });
  return { ...layout, ...position };
}
