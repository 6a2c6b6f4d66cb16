// The framework's window, application, process and updater operations that the pages use. Sizes
// and positions travel in physical pixels unless a call says otherwise.
import { kEvents } from './event_names.js';
import { invoke, listen } from './transport.js';

const op = (name, args) => invoke(`window|${name}`, args);

// The window showing this page: the window layer applies a call without a label to the caller.
export const appWindow = {
  show: () => op('show'),
  hide: () => op('hide'),
  close: () => op('close'),
  minimize: () => op('minimize'),
  toggleMaximize: () => op('toggle_maximize'),
  isMaximized: () => op('is_maximized'),
  isFullscreen: () => op('is_fullscreen'),
  setFullscreen: (fullscreen) => op('set_fullscreen', { fullscreen }),
  setFocus: () => op('set_focus'),
  outerPosition: () => op('outer_position'),
  outerSize: () => op('outer_size'),
  setPosition: (x, y) => op('set_position', { position: { type: 'Physical', x, y } }),
  setSize: (width, height) => op('set_size', { size: { type: 'Physical', width, height } }),
  setLogicalSize: (width, height) => op('set_size', { size: { type: 'Logical', width, height } }),
  availableMonitors: () => op('available_monitors'),
  // These notifications reach only the window they concern.
  onMoved: (handler) => listen(kEvents.windowMoved, (e) => handler(e.payload)),
  onResized: (handler) => listen(kEvents.windowResized, (e) => handler(e.payload)),
  onFocusChanged: (handler) => listen(kEvents.windowFocus, (e) => handler(e.payload)),
  onCloseRequested: (handler) => listen(kEvents.windowCloseRequested, (e) => handler(e.payload))
};

// Another window, by its label.
export function windowByLabel(label) {
  return {
    label,
    show: () => op('show', { label }),
    hide: () => op('hide', { label }),
    setFocus: () => op('set_focus', { label })
  };
}

export const getVersion = () => invoke('app|version');
export const relaunch = () => invoke('process|restart');

// Writes text to the clipboard through the window layer. The engine refuses a page's own write
// once the click that asked for it is past, as it is after awaiting a command.
export const writeClipboardText = (text) => invoke('clipboard|write_text', { text: String(text) });

// The updater: `check` answers null when there is no update, else { version, ... }. While
// `downloadAndInstall` runs, progress arrives as { event: "Started", data: { contentLength } },
// { event: "Progress", data: { chunkLength } } and { event: "Finished" }.
export const checkForUpdate = () => invoke('updater|check');

export async function downloadAndInstall(onProgress) {
  const unlisten = await listen(kEvents.updateProgress, (e) => onProgress(e.payload));
  try {
    return await invoke('updater|download_and_install');
  } finally {
    unlisten();
  }
}
