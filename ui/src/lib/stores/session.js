// Ride statistics from the trainer's readings. Trainers notify at 1 to 4 Hz, so every reading
// counts for the time since the one before it: time in zone, the 30-second window of normalised
// power and the 30 seconds of zero power that end a ride are seconds, not readings.
import { get, writable } from 'svelte/store';

const kWindowSeconds = 30;
const kRideEndSeconds = 30;
// A reading stands for at most this long, so a gap in the readings (a lost trainer) is not
// counted as riding; a reading with none before it stands for one second.
const kMaxReadingSeconds = 2;
const kFirstReadingSeconds = 1;
const kEpsilon = 1e-6;

export const initialSession = Object.freeze({
  startedAt: null,
  elapsedMs: 0,
  isActive: false,
  totalPowerSum: 0,
  sampleCount: 0,
  maxPower: 0,
  normalizedPower: 0,
  zoneSeconds: Object.freeze([0, 0, 0, 0, 0, 0, 0]),
  tss: 0,
  ftp: 200
});

const fresh = () => ({ ...initialSession, zoneSeconds: [...initialSession.zoneSeconds] });

const pageHidden = () => typeof document !== 'undefined' && document.hidden;

// One ride's statistics: the `session` store with what feeds it. Besides the record it keeps the
// readings of the last 30 seconds, the time-weighted sum of the fourth powers of their averages,
// the zero run in seconds, the time of the last reading and the ticker. Every reading, the one
// that ends the ride included, sets the ride time, which TSS uses; between readings the ticker
// refreshes it only for someone who sees it: it runs while the store has subscribers and the page
// is visible, and a new subscriber or the page coming back into view gets it refreshed at once.
export function createSession() {
  let watched = false;
  const session = writable(fresh(), () => {
    watched = true;
    syncTicker();
    return () => {
      watched = false;
      syncTicker();
    };
  });
  let active = false;
  let window30 = [];
  let windowSeconds = 0;
  let fourthPowerSum = 0;
  let fourthPowerSeconds = 0;
  let zeroSeconds = 0;
  let lastReadingAt = null;
  let ticker = null;

  function readingSeconds() {
    const now = performance.now();
    const seconds = lastReadingAt === null ? kFirstReadingSeconds : (now - lastReadingAt) / 1000;
    lastReadingAt = now;
    return Math.min(Math.max(seconds, 0), kMaxReadingSeconds);
  }

  const rideMs = (s) => Date.now() - s.startedAt;
  const normalizedPower = () => (fourthPowerSeconds > 0 ? (fourthPowerSum / fourthPowerSeconds) ** 0.25 : 0);
  // Training stress of `elapsedMs` of riding at the normalised power so far, against FTP `f`.
  function stressScore(elapsedMs, f) {
    const np = normalizedPower();
    return f > 0 ? Math.round(((((elapsedMs || 1) / 1000) * np * (np / f)) / (f * 3600)) * 100) : 0;
  }

  function tick() {
    session.update((s) => (s.isActive && s.startedAt !== null ? { ...s, elapsedMs: rideMs(s) } : s));
  }

  function stopTicker() {
    if (ticker !== null) clearInterval(ticker);
    ticker = null;
  }

  function syncTicker() {
    if (!(watched && active && !pageHidden())) {
      stopTicker();
    } else if (ticker === null) {
      tick();
      ticker = setInterval(tick, 1000);
    }
  }
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', syncTicker);

  function pushToWindow(power, seconds) {
    window30.push({ power, seconds });
    windowSeconds += seconds;
    while (window30.length > 1 && windowSeconds - window30[0].seconds >= kWindowSeconds - kEpsilon) {
      windowSeconds -= window30.shift().seconds;
    }
    if (windowSeconds >= kWindowSeconds - kEpsilon) {
      const mean = window30.reduce((sum, r) => sum + r.power * r.seconds, 0) / windowSeconds;
      fourthPowerSum += mean ** 4 * seconds;
      fourthPowerSeconds += seconds;
    }
  }

  function updateSession(power, zoneIndex, ftp) {
    const seconds = readingSeconds();
    let s = get(session);
    if (!s.isActive) {
      if (power <= 0) return;
      zeroSeconds = 0;
      s = { ...s, startedAt: s.startedAt ?? Date.now(), isActive: true, ftp: ftp || s.ftp };
      active = true;
      syncTicker();
    } else if (power <= 0) {
      zeroSeconds += seconds;
      if (zeroSeconds >= kRideEndSeconds - kEpsilon) {
        active = false;
        stopTicker();
        // The ride time at its end, whether or not the ticker ran until then, and the TSS of it.
        const elapsedMs = rideMs(s);
        session.set({ ...s, isActive: false, elapsedMs, tss: stressScore(elapsedMs, s.ftp) });
        return;
      }
    } else {
      zeroSeconds = 0;
    }

    pushToWindow(power, seconds);
    const f = ftp || s.ftp || 200;
    // Each reading brings the ride time up to date: the ticker only runs while a page shows it.
    const elapsedMs = rideMs(s);
    const zoneSeconds = [...s.zoneSeconds];
    zoneSeconds[Math.min(Math.max(zoneIndex, 0), 6)] += seconds;
    session.set({
      ...s,
      elapsedMs,
      totalPowerSum: s.totalPowerSum + power,
      sampleCount: s.sampleCount + 1,
      maxPower: Math.max(s.maxPower, power),
      normalizedPower: Math.round(normalizedPower()),
      tss: stressScore(elapsedMs, f),
      zoneSeconds,
      ftp: f
    });
  }

  function resetSession() {
    active = false;
    stopTicker();
    window30 = [];
    windowSeconds = 0;
    fourthPowerSum = 0;
    fourthPowerSeconds = 0;
    zeroSeconds = 0;
    lastReadingAt = null;
    session.set(fresh());
  }

  return { session, updateSession, resetSession };
}

// The window's ride.
export const { session, updateSession, resetSession } = createSession();

export function averagePower(s) {
  return s.sampleCount > 0 ? Math.round(s.totalPowerSum / s.sampleCount) : 0;
}
