// The main window's keyboard shortcuts. Keys are compared as the character they produce ("R" with
// Shift is not "r"); Meta counts as Ctrl. While a field has the focus the keys are its own, and
// while a dialog is open only Escape acts, closing it.
// Sound behaviour: in bridge mode the controller's shifts drive the DirCon server's virtual gears and
// nothing follows the gearbox, so the arrow keys leave it alone.
export function shortcutFor(key, { ctrl = false, helpOpen = false, scanOpen = false, typing = false, bridge = false } = {}) {
  if (typing) return null;
  if (key === 'Escape') return helpOpen ? 'closeHelp' : scanOpen ? 'closeScan' : null;
  if (helpOpen || scanOpen) return null;
  if (key === '?' && !ctrl) return 'openHelp';
  if (ctrl && key === ',') return 'openSettings';
  if (ctrl && key === 'r') return 'reconnectAll';
  if (ctrl && key === 'h') return 'toggleOverlay';
  if (key === 'F11') return 'toggleFullscreen';
  const arrows = { ArrowUp: 'gearUp', ArrowDown: 'gearDown', ArrowRight: 'fineUp', ArrowLeft: 'fineDown' };
  return bridge ? null : (arrows[key] ?? null);
}

// True while the focus is in a field that takes typed keys.
export function isTyping(element) {
  if (!element) return false;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || element.isContentEditable === true;
}
