// The mocked channel: each page gets the program's real bridge script, whose message handler
// leads here instead of into the window layer. The hub answers commands from a table the test
// fills, performs window operations on a model of the three windows, and routes events between
// the pages as the program does (every event to every window; window notifications to their own).
const kLabels = { '/': 'main', '/settings': 'settings', '/overlay': 'overlay' };

export const kDefaultConfig = Object.freeze({
  ftp: 200,
  min_watts: 100,
  max_watts: 600,
  zone_palette: 'default',
  trainer_address: null,
  trainer_name: null,
  trainer_protocol: 'ftms',
  app_mode: 'standalone'
});

export const kGearbox = (gear, watts = 100 + gear * 10) => ({
  current_gear: gear,
  gear_display: gear + 1,
  total_gears: 24,
  current_watts: watts,
  zone_name: 'Endurance',
  zone_index: 1,
  is_ramping: false,
  gear_ratio: 1.5,
  ftp: 200
});

// A connection status as the program reports it: nothing connected, unless `over` says otherwise.
export const connectionStatus = (over = {}) => ({
  square_connected: false,
  trainer_connected: false,
  square_name: null,
  trainer_name: null,
  square_status: 'disconnected',
  trainer_status: 'disconnected',
  ...over
});

// Long enough for any event on a machine loaded many times over its cores (the whole-program tests
// allow as long); a wait that reaches it has failed. Every wait of a page's locators has it too.
export const kWaitLimitMs = 90000;

// In the page: its calls still without an answer, once every reaction already queued has run (a
// message-channel task comes after all pending microtasks and is not driven by the page clock).
async function awaitingAfterATask() {
  await new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(null);
  });
  return window.__tandrelAwaiting;
}

function windowModel() {
  return { visible: false, x: 0, y: 0, width: 1200, height: 800, maximized: false, fullscreen: false, minimized: false };
}

export class Hub {
  constructor({ origin, bridge }) {
    this.origin = origin;
    this.bridge = bridge;
    this.calls = [];
    // For each window, the calls the hub has received and not yet answered.
    this.answering = { main: 0, settings: 0, overlay: 0 };
    this.pages = new Map();
    this.windows = { main: windowModel(), settings: windowModel(), overlay: windowModel() };
    this.monitors = [
      {
        name: 'Virtual-1',
        position: { x: 0, y: 0 },
        size: { width: 1920, height: 1080 },
        workArea: { position: { x: 0, y: 32 }, size: { width: 1920, height: 1048 } },
        scaleFactor: 1
      }
    ];
    this.config = { ...kDefaultConfig };
    this.commands = new Map(
      Object.entries({
        get_config: () => this.config,
        save_config: ({ config }) => {
          this.config = config;
          return null;
        },
        get_gearbox_state: () => kGearbox(0),
        get_profiles: () => ({
          profiles: this.config.profiles ?? {},
          active_profile: this.config.active_profile ?? 'Default',
          button_registry: {},
          available_actions: []
        }),
        get_connection_status: () => connectionStatus(),
        connect_square: () => null,
        connect_device: () => null,
        log_from_frontend: () => null,
        take_server_start_failures: () => [],
        take_config_load_problem: () => null,
        'app|version': () => '1.3.3',
        'updater|check': () => null
      })
    );
  }

  // Sets the answer to a command: a function of (args, label) returning the value or throwing
  // the error text.
  on(command, answer) {
    this.commands.set(command, answer);
  }

  // Opens the page of `route` in the window its route belongs to.
  async open(context, route, label = kLabels[route] ?? 'main') {
    const page = await context.newPage();
    page.setDefaultTimeout(kWaitLimitMs);
    page.cspViolations = [];
    page.dialogs = [];
    page.on('console', (message) => {
      if (/Content Security Policy|Refused to/i.test(message.text())) page.cspViolations.push(message.text());
    });
    page.on('dialog', (dialog) => {
      page.dialogs.push(dialog.message());
      dialog.dismiss().catch(() => {});
    });
    await page.exposeBinding('__tandrelHub', (_source, text) => this.receive(label, text));
    await page.addInitScript(() => {
      // The calls still waiting for their answer, so that `settle` can tell when the page is done.
      window.__tandrelAwaiting = 0;
      const postMessage = (text) => {
        window.__tandrelAwaiting++;
        return window.__tandrelHub(text).finally(() => window.__tandrelAwaiting--);
      };
      window.webkit = { messageHandlers: { tandrel: { postMessage } } };
      window.addEventListener('securitypolicyviolation', (e) => console.error(`Refused to load: ${e.violatedDirective}`));
    });
    await page.addInitScript({ content: this.bridge[label] });
    this.pages.set(label, page);
    await page.goto(this.origin + route);
    return page;
  }

  // The calls of one command (or of all), each { label, command, args }.
  called(command) {
    return command ? this.calls.filter((c) => c.command === command) : this.calls;
  }

  // Waits until `predicate` (which may be async) holds; the limit only ends a wait that failed.
  async waitFor(predicate, limitMs = kWaitLimitMs) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const value = await predicate();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicate}`);
      await new Promise((done) => setTimeout(done, 20));
    }
  }

  // Waits until the page has done all it does on its own: each call it made has its answer (apart
  // from those the test holds back) and the page has acted on it. A check that something did not
  // happen comes after this, never after a pause.
  async settle(page) {
    const label = [...this.pages].find(([, open]) => open === page)[0];
    await this.waitFor(async () => (await page.evaluate(awaitingAfterATask)) === this.answering[label]);
  }

  // Delivers an event to every window, or to one, as the window layer does.
  async emit(event, payload, label) {
    const message = JSON.stringify({ event, payload: payload === undefined ? null : payload });
    const targets = label ? [this.pages.get(label)] : [...this.pages.values()];
    await Promise.all(
      targets.filter(Boolean).map((page) =>
        page.evaluate((m) => window.__TANDREL_DISPATCH__ && window.__TANDREL_DISPATCH__(JSON.parse(m)), message).catch(() => {})
      )
    );
  }

  async receive(label, text) {
    const { cmd: command, args = {} } = JSON.parse(text);
    this.calls.push({ label, command, args });
    this.answering[label]++;
    try {
      const value = await this.answer(label, command, args);
      return JSON.stringify({ ok: true, value: value === undefined ? null : value });
    } catch (error) {
      return JSON.stringify({ ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) });
    } finally {
      this.answering[label]--;
    }
  }

  async answer(label, command, args) {
    if (command === 'event|listen' || command === 'event|unlisten') return null;
    if (command === 'event|emit') {
      this.emit(args.event, args.payload);
      return null;
    }
    if (command === 'event|emit_to') {
      this.emit(args.event, args.payload, args.target);
      return null;
    }
    if (command.startsWith('window|')) return this.windowOperation(label, command.slice(7), args);
    const answer = this.commands.get(command);
    if (!answer) throw `Command ${command} is not mocked`;
    return answer(args, label);
  }

  windowOperation(caller, op, args) {
    const label = args.label ?? caller;
    const w = this.windows[label];
    if (!w) throw `window not found: ${label}`;
    switch (op) {
      case 'show':
        w.visible = true;
        return null;
      case 'hide':
        w.visible = false;
        return null;
      case 'close':
        w.visible = false;
        w.closed = true;
        return null;
      case 'minimize':
        w.minimized = true;
        return null;
      case 'set_focus':
        w.focused = true;
        return null;
      case 'toggle_maximize':
        w.maximized = !w.maximized;
        return null;
      case 'is_maximized':
        return w.maximized;
      case 'is_fullscreen':
        return w.fullscreen;
      case 'set_fullscreen':
        w.fullscreen = args.fullscreen;
        return null;
      case 'start_dragging':
        w.dragged = (w.dragged ?? 0) + 1;
        return null;
      case 'is_visible':
        return w.visible;
      case 'available_monitors':
        return this.monitors;
      case 'outer_position':
        return { x: w.x, y: w.y };
      case 'outer_size':
        return { width: w.width, height: w.height };
      case 'set_position':
        Object.assign(w, { x: args.position.x, y: args.position.y });
        this.emit('tandrel://window-moved', { label, x: w.x, y: w.y }, label);
        return null;
      case 'set_size':
        Object.assign(w, { width: args.size.width, height: args.size.height });
        this.emit('tandrel://window-resized', { label, width: w.width, height: w.height }, label);
        return null;
      default:
        throw `window|${op} is not supported`;
    }
  }
}
