/*
 * Produces the JavaScript each window's page runs to reach the backend, with that window's label
 * written in. The script installs once per page. It sends each call as JSON text {cmd, args}
 * through the tandrel WebKit message handler and settles the promise from the reply's ok, value
 * and error fields. Listeners are first registered with the backend through event|listen, then
 * kept in a local map that window.__TANDREL_DISPATCH__ delivers into. Window handles turn method
 * calls into window| commands carrying their label, and a capturing mousedown handler turns
 * presses in drag regions into dragging or, on a double press, maximize toggling.
 */
#include "webview/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace tandrel::webview {

namespace {

// Rejections carry the backend's error text as a plain string, as the interface expects.
constexpr std::string_view kScript = R"JS(
(() => {
  if (window.__TANDREL__) return;
  const LABEL = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.tandrel;
  const asText = (e) => typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e);

  function invoke(cmd, args) {
    if (!handler) return Promise.reject('The backend is not reachable from this page');
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return handler.postMessage(message).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, (e) => { throw asText(e); });
  }

  const listeners = new Map();
  let nextId = 1;
  function removeListener(event, id) {
    const handlers = listeners.get(event);
    if (handlers) handlers.delete(id);
  }
  async function listen(event, callback) {
    await invoke('event|listen', { event });
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return () => { removeListener(event, id); invoke('event|unlisten', { event, id }).catch(() => {}); };
  }
  async function once(event, callback) {
    const unlisten = await listen(event, (e) => { unlisten(); callback(e); });
    return unlisten;
  }
  const emit = (event, payload) => invoke('event|emit', { event, payload: payload === undefined ? null : payload });
  const emitTo = (target, event, payload) =>
    invoke('event|emit_to', { target, event, payload: payload === undefined ? null : payload });
  function dispatch(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const [id, callback] of [...handlers]) {
      try {
        callback({ event: message.event, id, payload: message.payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }

  class WindowHandle {
    constructor(label) { this.label = label; }
    _call(op, args) { return invoke('window|' + op, Object.assign({ label: this.label }, args || {})); }
    _on(event, callback) {
      return listen(event, (e) => { if (!e.payload || e.payload.label === this.label) callback(e); });
    }
    show() { return this._call('show'); }
    hide() { return this._call('hide'); }
    close() { return this._call('close'); }
    minimize() { return this._call('minimize'); }
    unminimize() { return this._call('unminimize'); }
    setFocus() { return this._call('set_focus'); }
    setPosition(position) { return this._call('set_position', { position }); }
    setSize(size) { return this._call('set_size', { size }); }
    outerPosition() { return this._call('outer_position'); }
    outerSize() { return this._call('outer_size'); }
    innerSize() { return this._call('inner_size'); }
    scaleFactor() { return this._call('scale_factor'); }
    isVisible() { return this._call('is_visible'); }
    isMaximized() { return this._call('is_maximized'); }
    isMinimized() { return this._call('is_minimized'); }
    toggleMaximize() { return this._call('toggle_maximize'); }
    isFullscreen() { return this._call('is_fullscreen'); }
    setFullscreen(fullscreen) { return this._call('set_fullscreen', { fullscreen: !!fullscreen }); }
    startDragging() { return this._call('start_dragging'); }
    onMoved(callback) { return this._on('tandrel://window-moved', callback); }
    onResized(callback) { return this._on('tandrel://window-resized', callback); }
    onFocusChanged(callback) { return this._on('tandrel://window-focus', callback); }
    onCloseRequested(callback) { return this._on('tandrel://window-close-requested', callback); }
  }

  // A press on an element marked data-tandrel-drag-region moves the window; a double press
  // toggles maximize. Controls inside the region keep their clicks.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-tandrel-drag-region]')) return;
    if (e.target.closest('button, a, input, select, textarea, [role="button"]')) return;
    e.preventDefault();
    const current = new WindowHandle(LABEL);
    (e.detail === 2 ? current.toggleMaximize() : current.startDragging()).catch(() => {});
  }, true);

  const api = {
    invoke,
    event: Object.freeze({ listen, once, emit, emitTo }),
    window: Object.freeze({
      getCurrent: () => new WindowHandle(LABEL),
      getByLabel: (label) => new WindowHandle(String(label)),
    }),
    app: Object.freeze({
      getVersion: () => invoke('app|version'),
      getName: () => invoke('app|name'),
      getIdentifier: () => invoke('app|identifier'),
    }),
    process: Object.freeze({
      exit: (code) => invoke('process|exit', { code: code === undefined ? 0 : code }),
      relaunch: () => invoke('process|restart'),
    }),
    opener: Object.freeze({ openUrl: (url) => invoke('opener|open_url', { url: String(url) }) }),
  };
  Object.defineProperty(window, '__TANDREL__', { value: Object.freeze(api) });
  Object.defineProperty(window, '__TANDREL_DISPATCH__', { value: dispatch });
})();
)JS";

}  // namespace

// Inside the script, a throwing listener has its error rethrown on a timer so the others still
// run. dispatch loops over a copy of the handlers, so a callback that removes itself, as once
// does, does not disturb the loop. _on passes only events whose payload is missing or carries this
// handle's label. Both globals are set with defineProperty, which leaves them non-writable and
// non-configurable, and the API object is frozen, so page code cannot replace them.
std::string bridge_script(std::string_view window_label) {
  // Copies the constant script so each call has its own text to edit.
  std::string script(kScript);
  const std::string placeholder = "__LABEL__";
  // The label is written as a JSON string, so quotes and backslashes in it are escaped and it
  // reads as a JavaScript string literal; main becomes "main". Only the first __LABEL__ is
  // replaced. Were it absent, find would return npos and replace would throw std::out_of_range.
  script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(std::string(window_label)).dump());
  return script;
}

}  // namespace tandrel::webview
