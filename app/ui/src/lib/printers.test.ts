import { describe, expect, it } from 'vitest';
import {
  acceptEntry,
  configUnsaved,
  connectionText,
  customTarget,
  entryOfForm,
  formOfEntry,
  formValid,
  newPrinterForm,
  normaliseForSave,
  printerName,
  printsToLogOnly,
  removeEntry,
  type AgentConfig,
  type PrinterEntry,
} from './printers';

const entry = (target: string, isDefault = false, label: string | null = null): PrinterEntry => ({
  target,
  label,
  is_default: isDefault,
  config: { type: 'dry_run', port: 9100 },
});
const defaults = (list: PrinterEntry[]) => list.map((e) => `${e.target}${e.is_default ? '*' : ''}`);

describe('names and connection texts', () => {
  it.each([
    [{ target: 'kitchen', label: null }, 'Mutfak Yazıcısı'],
    [{ target: 'cashier', label: '' }, 'Kasa Yazıcısı'],
    [{ target: 'bar', label: 'Teras Bar' }, 'Teras Bar'],
    [{ target: 'ön_bar', label: null }, 'ön_bar Yazıcısı'],
  ])('%o is called %s', (e, name) => expect(printerName(e)).toBe(name));

  it.each([
    [{ type: 'network', address: '127.0.0.1', port: 9101 }, 'Network 127.0.0.1:9101'],
    [{ type: 'tcp', address: '10.0.0.7', port: null }, 'Network 10.0.0.7:9100'],
    [{ type: 'network', address: null, port: 9100 }, 'Network ?:9100'],
    [{ type: 'usb', vid: '0x04b8', pid: null }, 'USB 0x04b8:?'],
    [{ type: 'dry_run' }, 'Dry-run (test)'],
    [{ type: 'seri' }, 'seri'],
  ])('%o reads %s', (config, text) => expect(connectionText(config)).toBe(text));

  it('edits an older "tcp" printer as a network one', () => {
    const form = formOfEntry({ target: 'bar', label: null, is_default: false, config: { type: 'tcp', address: 'a', port: 9100 } });
    expect(form.type).toBe('network');
  });
});

describe('the form', () => {
  const base = { ...newPrinterForm(false), address: '127.0.0.1' };
  it.each([
    ['a network printer with address and port', base, true],
    ['no address', { ...base, address: '  ' }, false],
    ['port 0', { ...base, port: 0 }, false],
    ['port 65536', { ...base, port: 65536 }, false],
    ['port emptied', { ...base, port: '' }, false],
    ['a custom target without a label', { ...base, target: 'custom', label: ' ' }, false],
    ['USB with both ids', { ...base, type: 'usb' as const, vid: '0x04b8', pid: '0x0202' }, true],
    ['USB without a product id', { ...base, type: 'usb' as const, vid: '0x04b8', pid: '' }, false],
    ['dry-run', { ...base, type: 'dry_run' as const, address: '' }, true],
  ])('%s: valid %s', (_what, form, valid) => expect(formValid(form)).toBe(valid));

  it('a custom label gives the target in Turkish lower case with blanks joined', () => {
    expect(customTarget('Ön  Bar')).toBe('ön_bar');
    expect(customTarget('TERAS\tIŞIK')).toBe('teras_ışık');
    const built = entryOfForm({ ...base, target: 'custom', label: 'Ön  Bar' });
    expect(built).toMatchObject({ target: 'ön_bar', label: 'Ön  Bar' });
  });

  it('keeps only the fields of the chosen type', () => {
    expect(entryOfForm({ ...base, vid: 'x', pid: 'y', port: '9101' }).config).toEqual({
      type: 'network',
      address: '127.0.0.1',
      port: 9101,
      vid: null,
      pid: null,
    });
    expect(entryOfForm({ ...base, type: 'usb', vid: '0x04b8', pid: '0x0202', port: 1 }).config).toEqual({
      type: 'usb',
      address: null,
      port: 9100,
      vid: '0x04b8',
      pid: '0x0202',
    });
    expect(entryOfForm({ ...base, label: '' }).label).toBeNull();
  });

  it('ticks the default only for the first printer of a list', () => {
    expect(newPrinterForm(true).isDefault).toBe(true);
    expect(newPrinterForm(false)).toMatchObject({ target: 'kitchen', type: 'network', port: 9100, isDefault: false });
  });
});

describe('one default', () => {
  const three = [entry('kitchen'), entry('bar', true), entry('cashier')];

  it.each([
    ['deleting the default of three: the first left', removeEntry(three, 1), ['kitchen*', 'cashier']],
    ['deleting another keeps it', removeEntry(three, 0), ['bar*', 'cashier']],
    ['deleting the last one leaves none', removeEntry([entry('kitchen', true)], 0), []],
    ['unticking the default hands it to the first', acceptEntry(three, 1, entry('bar')), ['kitchen*', 'bar', 'cashier']],
    [
      'unticking the first, which was the default, keeps it there',
      acceptEntry([entry('kitchen', true), entry('bar')], 0, entry('kitchen')),
      ['kitchen*', 'bar'],
    ],
    ['a new default takes the mark', acceptEntry(three, null, entry('teras', true)), ['kitchen', 'bar', 'cashier', 'teras*']],
    ['a new printer without the tick leaves it', acceptEntry(three, null, entry('teras')), ['kitchen', 'bar*', 'cashier', 'teras']],
  ])('%s', (_what, list, expected) => expect(defaults(list)).toEqual(expected));
});

describe('normaliseForSave', () => {
  const config: AgentConfig = {
    api_base: 'http://127.0.0.1:9',
    target: 'kitchen',
    printer: { type: 'dry_run' },
    poll_interval_ms: 2000,
    heartbeat_interval_ms: 30000,
    charset: 'PC857',
    width: 48,
    dry_run: false,
  };
  it.each([
    [{ width: 25 }, { width: 32 }],
    [{ width: '' as unknown as number }, { width: 80 }],
    [{ width: 47.6 }, { width: 48 }],
    [{ poll_interval_ms: 100 }, { poll_interval_ms: 500 }],
    [{ poll_interval_ms: Number.NaN }, { poll_interval_ms: 2000 }],
    [{ heartbeat_interval_ms: 1000 }, { heartbeat_interval_ms: 5000 }],
    [{ heartbeat_interval_ms: null as unknown as number }, { heartbeat_interval_ms: 30000 }],
  ])('%o is saved as %o', (change, saved) => expect(normaliseForSave({ ...config, ...change })).toMatchObject(saved));
});

describe('configUnsaved', () => {
  const stored: AgentConfig = {
    api_base: 'http://127.0.0.1:9',
    target: 'kitchen',
    printer: { type: 'dry_run', port: 9100 },
    printers: [entry('kitchen', true)],
    poll_interval_ms: 2000,
    heartbeat_interval_ms: 30000,
    charset: 'PC857',
    width: 48,
    dry_run: false,
    paused: false,
  };
  const network = entryOfForm({ ...newPrinterForm(true), address: '127.0.0.1', port: 9100 });
  it.each([
    ['the stored one as read', stored, false],
    ['an entry edited back to what it was', { ...stored, printers: acceptEntry(stored.printers!, 0, entryOfForm(formOfEntry(entry('kitchen', true)))) }, false],
    ['the same members in another order, absent for null', { ...stored, printers: [{ config: { port: 9100, type: 'dry_run' }, is_default: true, target: 'kitchen' }] }, false],
    ['a width the save rounds to the stored one', { ...stored, width: 47.6 }, false],
    ['the printer made a network one', { ...stored, printers: acceptEntry(stored.printers!, 0, network) }, true],
    ['a printer added', { ...stored, printers: acceptEntry(stored.printers!, null, entry('bar')) }, true],
    ['another width', { ...stored, width: 42 }, true],
  ])('%s: %s', (_what, shown, unsaved) => expect(configUnsaved(shown, stored)).toBe(unsaved));

  it('counts a configuration never stored as unsaved', () => expect(configUnsaved(stored, null)).toBe(true));
});

describe('printsToLogOnly', () => {
  const network: PrinterEntry = { target: 'kitchen', is_default: true, config: { type: 'network', address: '10.0.0.5', port: 9100 } };
  it.each([
    ['a network printer', false, network, false],
    ['a network printer while the whole configuration is in dry run', true, network, true],
    ['a dry-run entry', false, entry('bar'), true],
    ['a dry-run entry written in capitals', false, { ...network, config: { type: 'DRY_RUN' } }, true],
    ['a "dryrun" entry, which the agent prints through its transport', false, { ...network, config: { type: 'dryrun' } }, false],
  ])('%s', (_what, dryRun, printer, logOnly) => expect(printsToLogOnly({ dry_run: dryRun }, printer)).toBe(logOnly));
});
