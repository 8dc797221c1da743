import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { AGENT_COMMANDS, POS_COMMANDS } from './commands';

// The application's command reference as its dispatcher knows it, printed by the program that
// MORVIKA_COMMAND_REFERENCE names (CTest's ui_vitest sets it; a run by hand without it skips this file).
const tool = process.env.MORVIKA_COMMAND_REFERENCE;

interface ReferenceRow {
  name: string;
  keys: string[];
}
interface Wrapped {
  cmd: string;
  keys: readonly string[];
}

function readReference(): ReferenceRow[] {
  return JSON.parse(execFileSync(tool as string, { encoding: 'utf8' })) as ReferenceRow[];
}

/** Every way the wrappers differ from the reference, one line each: none when they agree. */
function differences(reference: readonly ReferenceRow[], wrappers: readonly Wrapped[]): string[] {
  const found: string[] = [];
  const wrapped = new Map<string, readonly string[]>();
  for (const w of wrappers) {
    if (wrapped.has(w.cmd)) found.push(`${w.cmd}: wrapped twice`);
    wrapped.set(w.cmd, w.keys);
  }
  for (const { name, keys } of reference) {
    const ours = wrapped.get(name);
    if (!ours) found.push(`${name}: no wrapper`);
    else if (ours.join(',') !== keys.join(',')) found.push(`${name}: keys [${ours.join(', ')}], reference [${keys.join(', ')}]`);
  }
  const names = new Set(reference.map((r) => r.name));
  for (const w of wrappers) if (!names.has(w.cmd)) found.push(`${w.cmd}: not in the reference`);
  return found;
}

const wrappers: Wrapped[] = [...POS_COMMANDS, ...AGENT_COMMANDS];

describe.skipIf(!tool)('command wrappers and the command reference', () => {
  it('wrap every command of the reference once, with its argument keys in their order', () => {
    expect(differences(readReference(), wrappers)).toEqual([]);
  });

  it('tell apart a copy that differs in names, keys or key order', () => {
    const copy = wrappers
      .filter((w) => w.cmd !== 'pos_list_tables')
      .map((w): Wrapped => {
        if (w.cmd === 'pos_open_session') return { cmd: w.cmd, keys: ['guestCount', 'tableId'] };
        if (w.cmd === 'pos_get_session') return { cmd: w.cmd, keys: ['sessionID'] };
        if (w.cmd === 'has_config') return { cmd: 'has_configs', keys: [] };
        return w;
      });
    copy.push({ cmd: 'pos_day_current', keys: [] });
    expect(differences(readReference(), copy)).toEqual([
      'pos_day_current: wrapped twice',
      'has_config: no wrapper',
      'pos_list_tables: no wrapper',
      'pos_open_session: keys [guestCount, tableId], reference [tableId, guestCount]',
      'pos_get_session: keys [sessionID], reference [sessionId]',
      'has_configs: not in the reference',
    ]);
  });
});
