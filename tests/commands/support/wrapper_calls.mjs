// Calls every command wrapper of the interface once, each parameter given, and prints as JSON what
// each one sent: [{ "wrapper", "sent": [{ "command", "keys" }] }].
import * as commands from '../../../ui/src/lib/backend/commands.js';
import { setTransport } from '../../../ui/src/lib/backend/transport.js';

let sent = [];
setTransport({
  invoke: (command, args) => {
    sent.push({ command, keys: Object.keys(args) });
    return Promise.resolve(null);
  }
});
const calls = [];
for (const [wrapper, call] of Object.entries(commands)) {
  sent = [];
  await call(...Array.from({ length: call.length }, (_, i) => `parameter ${i}`));
  calls.push({ wrapper, sent });
}
console.log(JSON.stringify(calls));
