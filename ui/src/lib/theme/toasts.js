// Short messages in the window's corner. At most five show at once; a toast that leaves stays in
// the list, invisible, until 300 ms after it started to leave.
import { writable } from 'svelte/store';

const kMaxVisible = 5;
const kLeaveMs = 300;

export const toasts = writable([]);
let nextId = 0;

export function pushToast(message, severity = 'info', duration = 3000) {
  const id = nextId++;
  toasts.update((list) => {
    const next = [...list, { id, message, severity, duration, exiting: false }];
    // The oldest showing toasts make room: they leave now, and their own timers remove them.
    let excess = next.filter((t) => !t.exiting).length - kMaxVisible;
    return next.map((t) => (excess > 0 && !t.exiting && excess-- ? { ...t, exiting: true } : t));
  });
  if (duration > 0) setTimeout(() => dismissToast(id), duration);
  return id;
}

export function dismissToast(id) {
  toasts.update((list) => list.map((t) => (t.id === id && !t.exiting ? { ...t, exiting: true } : t)));
  setTimeout(() => toasts.update((list) => list.filter((t) => t.id !== id)), kLeaveMs);
}
