// The one door from a page to the window layer. In the program it is the bridge that the window
// layer injects into every page (`window.__TANDREL__`); a test puts its own channel in its place,
// either here (`setTransport`) or by injecting a bridge of its own into the page.
//
// A transport has two operations:
//   invoke(command, args) -> Promise of the result; rejects with the error text
//   listen(event, handler) -> Promise of a function that removes the listener; the handler gets
//                             { event, id, payload }
let replacement = null;

export function setTransport(transport) {
  replacement = transport;
}

function current() {
  if (replacement) return replacement;
  const bridge = typeof window === 'undefined' ? undefined : window.__TANDREL__;
  if (!bridge) return null;
  return { invoke: bridge.invoke, listen: bridge.event.listen };
}

const kUnreachable = 'The backend is not reachable from this page';

export function invoke(command, args = {}) {
  const transport = current();
  if (!transport) return Promise.reject(kUnreachable);
  try {
    return Promise.resolve(transport.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen(event, handler) {
  const transport = current();
  if (!transport) return Promise.reject(kUnreachable);
  try {
    return Promise.resolve(transport.listen(event, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}
