import { describe, expect, it } from 'vitest';
import type { SaleLine } from './menu';
import { changedTotals } from './cart-panel';
import {
  addLine,
  parkedLines,
  focusKindOf,
  parseStoredCart,
  saveLocalCart,
  shortcutFor,
  stepCategory,
  typedQuantity,
  UndoHistory,
  type KeyInput,
  type ShortcutState,
  type UndoClock,
} from './sale-cart';

const line = (over: Partial<SaleLine> = {}): SaleLine => ({
  temp_id: 't1',
  menu_item_id: 7,
  name: 'Lahmacun',
  qty: 1,
  unit_price: 90,
  modifiers: [],
  line_note: null,
  station: 'kitchen',
  service_type: 'dinein',
  business_id: 1,
  ...over,
});

describe('cart lines', () => {
  it('an equal line grows by the added quantity; another one is appended', () => {
    const first = addLine([], line());
    const again = addLine(first.lines, line({ temp_id: 't2', qty: 2 }));
    expect(again).toEqual({ lines: [line({ qty: 3 })], index: 0 });
    const other = addLine(again.lines, line({ temp_id: 't3', line_note: 'acısız' }));
    expect(other.index).toBe(1);
    expect(other.lines).toHaveLength(2);
  });

  it.each([
    [0, 4, 1],
    [150, 4, 99],
    [2.6, 4, 3],
    [4, 4, null],
    [Number.NaN, 4, 1],
  ])('typed %s on a line of %i → %s', (typed, current, expected) => {
    expect(typedQuantity(typed, current)).toBe(expected);
  });
});

describe('undo history', () => {
  function fakeClock() {
    const pending = new Map<number, () => void>();
    let next = 1;
    const clock: UndoClock = {
      set: (fn) => {
        pending.set(next, fn);
        return next++ as unknown as ReturnType<typeof setTimeout>;
      },
      clear: (t) => void pending.delete(t as unknown as number),
    };
    const fire = () => [...pending.values()].forEach((fn) => fn());
    return { clock, fire, pending };
  }

  it('an eleventh push drops the oldest; undo restores the newest copy', () => {
    const seen: (string | null)[] = [];
    const { clock } = fakeClock();
    const history = new UndoHistory((l) => seen.push(l), clock);
    for (let n = 1; n <= 11; n++) history.push([line({ qty: n })], `adım ${n}`);
    expect(history.size).toBe(10);
    expect(history.latest).toBe('adım 11');
    expect(history.undo()?.[0].qty).toBe(11);
    for (let n = 0; n < 9; n++) history.undo();
    expect(history.size).toBe(0);
    expect(history.undo()).toBeNull();
    expect(seen.at(-1)).toBeNull();
  });

  it('empties when its timer fires, and keeps one timer at a time', () => {
    const { clock, fire, pending } = fakeClock();
    const history = new UndoHistory(() => {}, clock);
    history.push([line()], 'Lahmacun silindi');
    history.push([line()], 'Lahmacun adedi 3 → 2');
    expect(pending.size).toBe(1);
    fire();
    expect(history.size).toBe(0);
    expect(history.latest).toBeNull();
  });
});

describe('shortcuts', () => {
  const idle: ShortcutState = { locked: false, dialogOpen: false, helpShown: false, hasLines: true };
  const key = (k: string, over: Partial<KeyInput> = {}): KeyInput => ({ key: k, focus: 'other', ...over });

  it.each([
    ['Ctrl held', key('/', { ctrlKey: true }), idle, null],
    ['Alt held', key('F2', { altKey: true }), idle, null],
    ['locked', key('/'), { ...idle, locked: true }, null],
    ['sheet open', key('F2'), { ...idle, dialogOpen: true }, null],
    ['in a field "/"', key('/', { focus: 'field' }), idle, null],
    ['in a field Enter', key('Enter', { focus: 'field' }), idle, null],
    ['in a field Escape', key('Escape', { focus: 'field' }), idle, 'leave-field'],
    ['Enter on a button', key('Enter', { focus: 'button' }), idle, null],
    ['Enter elsewhere', key('Enter'), idle, 'checkout'],
    ['F2 with an empty cart', key('F2'), { ...idle, hasLines: false }, null],
    ['F2 on a button', key('F2', { focus: 'button' }), idle, 'checkout'],
    ['"/"', key('/'), idle, 'focus-search'],
    ['"?"', key('?'), idle, 'toggle-help'],
    ['Escape with the panel shown', key('Escape'), { ...idle, helpShown: true }, 'hide-help'],
    ['Escape without it', key('Escape'), idle, 'collapse-sheet'],
    ['"["', key('['), idle, 'prev-category'],
    ['ArrowDown', key('ArrowDown'), idle, 'next-category'],
    ['"+" with lines', key('+'), idle, 'toggle-sheet'],
    ['"+" without', key('+'), { ...idle, hasLines: false }, null],
  ])('%s → %s', (_label, input, state, expected) => {
    expect(shortcutFor(input, state)).toBe(expected);
  });

  it.each([
    [{ tagName: 'INPUT' }, 'field'],
    [{ tagName: 'DIV', isContentEditable: true }, 'field'],
    [{ tagName: 'SELECT' }, 'field'],
    [{ tagName: 'BUTTON' }, 'button'],
    [{ tagName: 'A' }, 'button'],
    [{ tagName: 'BODY' }, 'other'],
    [null, 'other'],
  ])('focus on %o is %s', (target, kind) => {
    expect(focusKindOf(target)).toBe(kind);
  });

  it('↑/↓ walk "Tümü" then the categories and stop at both ends', () => {
    const cats = [1, 2].map((id) => ({ id, name: `K${id}`, station: null, sort_order: id, is_active: true }));
    expect(stepCategory(cats, null, -1)).toBeNull();
    expect(stepCategory(cats, null, 1)).toBe(1);
    expect(stepCategory(cats, 2, 1)).toBe(2);
    expect(stepCategory(cats, 1, -1)).toBeNull();
  });
});

describe('stored cart', () => {
  const stored = (lines: unknown[]) => JSON.stringify(lines);
  const { station: _station, ...noStation } = line();

  it.each([
    ['a line without station', stored([line(), noStation]), []],
    ['unit_price "12"', stored([{ ...line(), unit_price: '12' }]), []],
    ['a non-finite price', '[{"temp_id":"t","name":"x","qty":1,"unit_price":1e999,"modifiers":[],"station":"bar"}]', []],
    ['not an array', '{"a":1}', []],
    ['not JSON', '[', []],
    ['nothing stored', null, []],
  ])('%s → empty', (_label, text, expected) => {
    expect(parseStoredCart(text)).toEqual(expected);
  });

  it('"takeaway" is read as "dinein", "paket" kept, a missing service type stays missing', () => {
    const { service_type: _s, ...bare } = line({ temp_id: 't3' });
    const read = parseStoredCart(
      stored([line({ service_type: 'takeaway' as never }), line({ temp_id: 't2', service_type: 'paket' }), bare]),
    );
    expect(read.map((l) => l.service_type)).toEqual(['dinein', 'paket', undefined]);
    expect('service_type' in read[2]).toBe(false);
  });

  it('saving an empty cart removes its key; storage that refuses is ignored', () => {
    const data = new Map<string, string>();
    const storage = { setItem: (k: string, v: string) => void data.set(k, v), removeItem: (k: string) => void data.delete(k) };
    saveLocalCart('dnv.counter.local', [line()], storage);
    expect(parseStoredCart(data.get('dnv.counter.local'))).toEqual([line()]);
    saveLocalCart('dnv.counter.local', [], storage);
    expect(data.has('dnv.counter.local')).toBe(false);
    const full = { setItem: () => { throw new Error('QuotaExceededError'); }, removeItem: () => {} };
    expect(() => saveLocalCart('k', [line()], full)).not.toThrow();
  });
});

describe('parked cart and business totals', () => {
  it('a parked cart keeps every line with a name, quantity and price, filling in what it lacks', () => {
    const json = JSON.stringify([line(), { name: 'Simit', qty: 2, unit_price: 12 }, { name: 'bozuk' }, 7]);
    const read = parkedLines(json, () => 'yeni');
    expect(read).toEqual([
      line(),
      { temp_id: 'yeni', menu_item_id: null, name: 'Simit', qty: 2, unit_price: 12, modifiers: [], line_note: null, station: 'kitchen', business_id: null },
    ]);
    expect(parkedLines('{bozuk')).toEqual([]);
  });

  it.each([
    ['first showing', null, [[1, 90]], []],
    ['a total that changed', [[1, 90], [2, 40]], [[1, 180], [2, 40]], [1]],
    ['a business that appears', [[1, 90]], [[1, 90], [2, 15]], [2]],
    ['nothing changed', [[1, 90]], [[1, 90]], []],
  ] as const)('highlight on %s', (_label, before, now, expected) => {
    const map = (rows: readonly (readonly [number, number])[] | null) => (rows ? new Map(rows.map(([k, v]) => [k, v])) : null);
    expect(changedTotals(map(before), map(now)!)).toEqual(expected);
  });
});
