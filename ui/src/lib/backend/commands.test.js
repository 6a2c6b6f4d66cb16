import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands.js';
import { invoke, setTransport } from './transport.js';
import { kWrapperCases } from '../../../tests/command_cases.js';

describe('command wrappers', () => {
  let sent;
  beforeEach(() => {
    sent = [];
    setTransport({
      invoke: (command, args) => {
        sent.push([command, args]);
        return command === 'get_local_ip' ? Promise.reject('no "route"\nhere') : Promise.resolve({ echoed: command });
      }
    });
  });
  afterEach(() => setTransport(null));

  it.each(kWrapperCases)('%s(%j) sends %s %j', async (name, params, command, args) => {
    const result = commands[name](...params);
    if (command === 'get_local_ip') await expect(result).rejects.toBe('no "route"\nhere');
    else await expect(result).resolves.toEqual({ echoed: command });
    expect(sent).toEqual([[command, args]]);
  });

  it('covers every wrapper', () => {
    expect(new Set(kWrapperCases.map(([name]) => name))).toEqual(new Set(Object.keys(commands)));
  });

  it('rejects when no backend is reachable', async () => {
    setTransport(null);
    await expect(invoke('get_config')).rejects.toBe('The backend is not reachable from this page');
  });
});
