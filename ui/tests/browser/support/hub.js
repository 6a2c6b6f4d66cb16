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

function windowModel() {
  return { visible: false, x: 0, y: 0, width: 1200, height: 800, maximized: false, fullscreen: false, minimized: false };
}

export class Hub {
  constructor({ origin, bridge }) {
    this.origin = origin;
    this.bridge = bridge;
    this.calls = [];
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
      window.webkit = { messageHandlers: { tandrel: { postMessage: (text) => window.__tandrelHub(text) } } };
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

  async waitFor(predicate, limitMs = 5000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const value = predicate();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicate}`);
      await new Promise((done) => setTimeout(done, 20));
    }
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
    try {
      const value = await this.answer(label, command, args);
      return JSON.stringify({ ok: true, value: value === undefined ? null : value });
    } catch (error) {
      return JSON.stringify({ ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) });
    }
  }

  async answer(label, command, args) {
    if (command === 'event|listen' || command === 'event|unlisten') return null;
    if (command === 'event|emit') {
      this.emit(args.event, args.payload);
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
