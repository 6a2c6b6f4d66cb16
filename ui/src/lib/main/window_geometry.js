// The main window's place and size across starts, in physical pixels, in local storage.
import { appWindow } from '../backend/window.js';

export const kWindowStateKey = 'tandrel_window_state';
const kSaveDelayMs = 500;

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

function overlap(a, b) {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

function distance(point, area) {
  const dx = Math.max(area.x - point.x, 0, point.x - (area.x + area.width));
  const dy = Math.max(area.y - point.y, 0, point.y - (area.y + area.height));
  return Math.hypot(dx, dy);
}

// Where a window of the saved geometry goes among the monitors (their work areas where the window
// manager gives them): on the monitor it overlaps most, else the nearest, moved so that it lies
// inside as far as its size allows. Null without a usable monitor.
export function clampToMonitors(saved, monitors) {
  const areas = (Array.isArray(monitors) ? monitors : [])
    .map((m) => m?.workArea ?? m)
    .filter((a) => a?.position && a?.size && a.size.width > 0 && a.size.height > 0)
    .map((a) => ({ x: a.position.x, y: a.position.y, width: a.size.width, height: a.size.height }));
  if (areas.length === 0) return null;
  const width = isNumber(saved.width) && saved.width > 0 ? saved.width : 0;
  const height = isNumber(saved.height) && saved.height > 0 ? saved.height : 0;
  const rect = { x: saved.x, y: saved.y, width, height };
  const centre = { x: saved.x + width / 2, y: saved.y + height / 2 };
  const best = areas.reduce((a, b) => {
    const byOverlap = overlap(rect, b) - overlap(rect, a);
    if (byOverlap !== 0) return byOverlap > 0 ? b : a;
    return distance(centre, b) < distance(centre, a) ? b : a;
  });
  const clamp = (v, lo, span, size) => Math.min(Math.max(v, lo), lo + span - Math.min(size, span));
  return { x: clamp(saved.x, best.x, best.width, width), y: clamp(saved.y, best.y, best.height, height) };
}

// Moves and sizes the window as last saved; any failure leaves its configured geometry.
export async function restoreWindowGeometry(storage = localStorage, win = appWindow) {
  try {
    const text = storage.getItem(kWindowStateKey);
    if (text === null) return;
    const saved = JSON.parse(text);
    if (!saved || typeof saved !== 'object') return;
    if (isNumber(saved.x) && isNumber(saved.y)) {
      const place = clampToMonitors(saved, await win.availableMonitors());
      if (place) await win.setPosition(place.x, place.y);
    }
    if (isNumber(saved.width) && isNumber(saved.height) && saved.width > 0 && saved.height > 0) {
      await win.setSize(saved.width, saved.height);
    }
  } catch {
    // The window keeps its configured geometry.
  }
}

// Each notification postpones the save; only the geometry after the last of a burst is written.
export function geometrySaver(storage = localStorage, win = appWindow) {
  let timer = null;
  async function save() {
    timer = null;
    try {
      const [position, size] = await Promise.all([win.outerPosition(), win.outerSize()]);
      storage.setItem(
        kWindowStateKey,
        JSON.stringify({ x: position.x, y: position.y, width: size.width, height: size.height })
      );
    } catch {
      // Nothing is written.
    }
  }
  return {
    schedule() {
      clearTimeout(timer);
      timer = setTimeout(save, kSaveDelayMs);
    },
    cancel() {
      clearTimeout(timer);
      timer = null;
    }
  };
}
