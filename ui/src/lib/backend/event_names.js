// Every event the pages listen to or emit, named once.
export const kEvents = Object.freeze({
  // The backend's, to every window.
  gearboxUpdate: 'gearbox-update',
  telemetryUpdate: 'telemetry-update',
  connectionUpdate: 'connection-update',
  virtualGearUpdate: 'virtual-gear-update',
  // The interface's own, from one window to every window.
  configUpdated: 'config-updated',
  overlayUnpinned: 'overlay-unpinned',
  // The overlay asks the main window for what it has heard (to "main"); the answer goes to "overlay".
  overlayViewRequest: 'overlay-view-request',
  overlayView: 'overlay-view',
  // The window layer's, to the window they concern.
  windowMoved: 'tandrel://window-moved',
  windowResized: 'tandrel://window-resized',
  windowFocus: 'tandrel://window-focus',
  windowCloseRequested: 'tandrel://window-close-requested',
  updateProgress: 'tandrel://update-progress'
});
