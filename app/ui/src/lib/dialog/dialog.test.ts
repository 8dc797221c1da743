import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initials, typePinDigit } from '$lib/lock-screen';
import { NOT_ASKED, afterRefusal, approvalPin, asked, type ApprovalAsk } from './approval';
import { tabDecision } from './focus';
import { isMissing, type Filled } from './required';
import {
  initialCodePad,
  initialPad,
  padClear,
  padDelete,
  padDigit,
  padDisplay,
  padNumber,
  padPoint,
  padSign,
  typedAmount,
  type PadState,
} from './numpad';
import { dialogStack, isTopDialog, popDialog, pushDialog } from './stack';

type Key = string;

/** Runs keys on a pad; "," is the point, "<" delete, "C" clear, "±" the sign. */
function typeKeys(pad: PadState, allowDecimal: boolean, keys: Key[]): PadState {
  for (const key of keys) {
    if (key === ',') pad = padPoint(pad, allowDecimal);
    else if (key === '±') pad = padSign(pad, true);
    else if (key === '<') pad = padDelete(pad);
    else if (key === 'C') pad = padClear(pad);
    else pad = padDigit(pad, key);
  }
  return pad;
}

/** Runs keys on a pad opened on `value`. */
const typeOn = (value: number, allowDecimal: boolean, keys: Key[]) => typeKeys(initialPad(value, allowDecimal), allowDecimal, keys);

describe('number pad', () => {
  it.each([
    ['opened on 12.5 with decimals', 12.5, true, [], '12,5', 12.5],
    ['typing replaces the value shown', 12.5, true, ['7'], '7', 7],
    ['opened on 0, 0 then 5', 0, false, ['0', '5'], '5', 5],
    ['whole numbers cut the value', 12.9, false, [], '12', 12],
    ['negative whole numbers cut towards zero', -12.9, false, [], '-12', -12],
    ['not a number opens on 0', Number.NaN, true, [], '0', 0],
    ['a tenth digit is not taken', 0, false, [...'1234567890'], '123456789', 123456789],
    ['digits after the point count too', 0, true, [...'12345', ',', ...'67890'], '12345,6789', 12345.6789],
    ['a second comma is ignored', 0, true, ['1', ',', '5', ',', '2'], '1,52', 1.52],
    ['comma first shows zero and a comma', 0, true, [','], '0,', 0],
    ['comma first on a shown value starts afresh', 8.5, true, [',', '2'], '0,2', 0.2],
    ['comma without decimals does nothing', 3, false, [','], '3', 3],
    ['deleting the only digit shows 0', 0, false, ['7', '<'], '0', 0],
    ['opened on -5, one delete shows 0', -5, true, ['<'], '0', 0],
    ['delete ends the fresh entry', 45, false, ['<', '6'], '46', 46],
    ['clear', 45, true, ['C', '3'], '3', 3],
    ['delete of a trailing point', 0, true, ['4', ',', '<'], '4', 4],
    ['the sign before the digits', 0, true, ['±', ...'62', ',', '4'], '-62,4', -62.4],
    ['the sign after the digits', 0, true, [...'62', ',', '4', '±'], '-62,4', -62.4],
    ['the sign twice takes it back', 0, true, ['5', '±', '±'], '5', 5],
    ['the sign, then the comma', 0, true, ['±', ',', '5'], '-0,5', -0.5],
    ['the sign on a value shown edits it', 62.4, true, ['±', '5'], '-62,45', -62.45],
    ['typing over a value shown below zero starts afresh', -62.4, true, ['7'], '7', 7],
    ['deleting the digit after the sign shows 0', 0, true, ['±', '5', '<'], '0', 0],
  ] as [string, number, boolean, Key[], string, number][])('%s', (_label, value, allowDecimal, keys, shown, number) => {
    const pad = typeOn(value, allowDecimal, keys);
    expect(padDisplay(pad)).toBe(shown);
    expect(padNumber(pad)).toBe(number);
  });

  it('reads a buffer it cannot parse as 0', () => {
    expect(padNumber({ buffer: '-', fresh: false })).toBe(0);
  });

  it('takes no sign where the amount may not go below zero', () => {
    const pad = initialPad(5, true);
    expect(padSign(pad, false)).toEqual(pad);
  });

  // A count that may be left untyped: an empty entry is none, a typed 0 is a count.
  it.each([
    ['opens empty on none', null, [], '', null],
    ['a typed 0 is a count', null, ['0'], '0', 0],
    ['a comma first takes the zero', null, [','], '0,', 0],
    ['the sign alone is nothing typed', null, ['±'], '-', null],
    ['the sign, then the digits', null, ['±', ...'62', ',', '4'], '-62,4', -62.4],
    ['opens on a count typed before', -62.4, [], '-62,4', -62.4],
    ['clear empties a count', 80, ['C'], '', null],
    ['deleting the last digit empties it', null, ['5', '<'], '', null],
  ] as [string, number | null, Key[], string, number | null][])('optional pad: %s', (_label, value, keys, shown, amount) => {
    const pad = typeKeys(initialPad(value, true, true), true, keys);
    expect(padDisplay(pad)).toBe(shown);
    expect(typedAmount(pad.buffer)).toBe(amount);
  });

  // A code (a PIN) keeps every digit typed: "0583" must not read "583".
  it.each([
    ['starts empty', [], ''],
    ['leading zeros stay', [...'0583'], '0583'],
    ['only zeros stay', [...'00'], '00'],
    ['delete takes the last digit, down to nothing', ['0', '5', '<', '<', '<', '7'], '7'],
    ['clear empties it', ['0', '5', 'C', '0'], '0'],
    ['no comma even where amounts take one', ['0', ',', '1'], '01'],
    ['a tenth digit is not taken', [...'0123456789'], '012345678'],
  ] as [string, Key[], string][])('code pad: %s', (_label, keys, shown) => {
    const pad = typeKeys(initialCodePad(), true, keys);
    expect(padDisplay(pad)).toBe(shown);
    expect(pad.buffer).toBe(shown);
  });
});

describe('dialog stack', () => {
  it('levels dialogs above each other and gives the keyboard to the top one', () => {
    const before = get(dialogStack).length;
    const lower = pushDialog();
    const upper = pushDialog();
    expect(lower.level).toBe(111 + before);
    expect(upper.level).toBe(lower.level + 1);
    expect(upper.id).toBeGreaterThan(lower.id);
    expect([isTopDialog(lower.id), isTopDialog(upper.id)]).toEqual([false, true]);
    popDialog(upper.id);
    expect(isTopDialog(lower.id)).toBe(true);
    popDialog(lower.id);
    expect(get(dialogStack)).toHaveLength(before);
    expect(isTopDialog(lower.id)).toBe(false);
  });
});

describe('tab cycling', () => {
  const items = ['a', 'b', 'c'];
  it.each([
    ['Tab on the last wraps to the first', items, 'c', false, { kind: 'focus', target: 'a' }],
    ['Shift+Tab on the first wraps to the last', items, 'a', true, { kind: 'focus', target: 'c' }],
    ['Tab in the middle moves normally', items, 'a', false, { kind: 'default' }],
    ['Shift+Tab in the middle moves normally', items, 'b', true, { kind: 'default' }],
    ['focus outside comes back to the first', items, 'z', false, { kind: 'focus', target: 'a' }],
    ['focus outside comes back to the last on Shift+Tab', items, null, true, { kind: 'focus', target: 'c' }],
    ['nothing focusable: Tab does nothing', [], 'z', false, { kind: 'block' }],
    ['one element keeps the focus', ['a'], 'a', false, { kind: 'focus', target: 'a' }],
  ])('%s', (_label, list, current, backwards, decision) => {
    expect(tabDecision(list, current, backwards)).toEqual(decision);
  });
});

describe('lock screen', () => {
  it.each([
    ['Ayşe Kaya', 'AK'],
    ['  ayşe   nur  kaya ', 'AK'],
    ['Mehmet', 'ME'],
    ['ış', 'IŞ'],
    ['', '?'],
    [null, '?'],
  ])('initials(%j) → %s', (name, text) => {
    expect(initials(name)).toBe(text);
  });

  it.each([
    ['the first digit', '', '1', false, true, { pin: '1', submit: false }],
    ['the fourth digit submits', '123', '4', false, true, { pin: '1234', submit: true }],
    ['a fifth digit does nothing', '1234', '5', false, true, { pin: '1234', submit: false }],
    ['ignored while submitting', '12', '3', true, true, { pin: '12', submit: false }],
    ['ignored without a chosen cashier', '', '3', false, false, { pin: '', submit: false }],
    ['only digits', '1', 'a', false, true, { pin: '1', submit: false }],
  ])('%s', (_label, pin, digit, submitting, chosen, entry) => {
    expect(typePinDigit(pin, digit, submitting, chosen)).toEqual(entry);
  });
});

describe('what a confirm waits on', () => {
  it.each([
    ['an empty text', { kind: 'text', value: '' }, true],
    ['blanks only', { kind: 'text', value: ' \t ' }, true],
    ['a text', { kind: 'text', value: ' soğuk ' }, false],
    ['a box not ticked', { kind: 'check', checked: false }, true],
    ['a ticked box', { kind: 'check', checked: true }, false],
    ['no choice made', { kind: 'choice', chosen: false }, true],
    ['a choice made', { kind: 'choice', chosen: true }, false],
  ] as [string, Filled, boolean][])('%s is missing: %s', (_what, filled, missing) => {
    expect(isMissing(filled)).toBe(missing);
  });
});

describe('a manager PIN asked for after a refusal', () => {
  const APPROVAL = 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli';
  const once: ApprovalAsk = { shown: true, asks: 1 };

  it.each([
    ['the approval code asks', NOT_ASKED, APPROVAL, once],
    ['a second refusal asks again', once, APPROVAL, { shown: true, asks: 2 }],
    ['a limit code asks too', NOT_ASKED, 'POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10', once],
    ['an uncoded threshold text asks', NOT_ASKED, 'Kasa farkı -5.00 TL eşiği aşıyor — yönetici onayı gerekli', once],
    ['a wrong PIN asks again', once, "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı", { shown: true, asks: 2 }],
    ['an uncoded wrong PIN asks again', once, 'PIN hatalı', { shown: true, asks: 2 }],
    ['a PIN that locked PIN entry asks again', once, 'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi', { shown: true, asks: 2 }],
    ['a lock still running asks again', once, 'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 60 sn bekleyin', { shown: true, asks: 2 }],
    ['a missing reason leaves it', NOT_ASKED, 'Kasa farkı -5.00 TL — devrederken gerekçe (açıklama) zorunlu', NOT_ASKED],
    ['another coded error leaves it', NOT_ASKED, 'POS_ERR:DAY_CLOSED:gün kapalı', NOT_ASKED],
  ] as [string, ApprovalAsk, string, ApprovalAsk][])('%s', (_label, before, err, after) => {
    expect(afterRefusal(before, err)).toEqual(after);
  });

  it('an ask without a refusal shows and counts as one', () => {
    expect(asked(NOT_ASKED)).toEqual(once);
    expect(asked(once).asks).toBe(2);
  });

  describe('the field', () => {
    afterEach(() => vi.unstubAllGlobals());

    /** Frames run by hand, and a field that records its focus. */
    function frames() {
      const frames = new Map<number, FrameRequestCallback>();
      let next = 0;
      vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (frames.set(++next, cb), next));
      vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
      const frame = () => {
        const due = [...frames.values()];
        frames.clear();
        due.forEach((cb) => cb(0));
      };
      const focus = vi.fn();
      const node = { scrollIntoView: vi.fn(), focus } as unknown as HTMLElement;
      return { frame, focus, node };
    }

    /** A field under the action, first given `initial`, then each of `updates` a frame apart: how often it took the focus. */
    function focusesOver(initial: number, updates: number[]): number {
      const { frame, focus, node } = frames();
      const action = approvalPin(node, initial) as { update: (asks: number) => void };
      frame();
      for (const asks of updates) {
        action.update(asks);
        frame();
      }
      expect(node.scrollIntoView).toHaveBeenCalledTimes(focus.mock.calls.length);
      return focus.mock.calls.length;
    }

    it.each([
      ['drawn once asked', 1, [], 1],
      ['there before any ask', 0, [0], 0],
      ['each new ask, not a redraw of the same one', 0, [1, 1, 2], 2],
      ['again after the dialog opened afresh', 2, [0, 1], 2],
    ] as [string, number, number[], number][])('takes the focus: %s', (_label, initial, updates, focuses) => {
      expect(focusesOver(initial, updates)).toBe(focuses);
    });

    it.each([
      ['a PIN refused as wrong is emptied for the next digits', 'POS_ERR:WRONG_PIN:PIN hatali', 'password', '9999', '', 1],
      ['a PIN kept at a missing approval', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:onay gerekli', 'password', '9999', '9999', 0],
      ['a PIN that locked PIN entry is emptied too', 'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi', 'password', '1111', '', 1],
      ['an empty PIN field stays as it is', 'POS_ERR:WRONG_PIN:PIN hatali', 'password', '', '', 0],
      ['another field a refusal asks for keeps its text', 'POS_ERR:WRONG_PIN:PIN hatali', 'text', 'kasa devri', 'kasa devri', 0],
    ] as [string, string, string, string, string, number][])('at a new ask: %s', (_label, err, type, before, after, inputs) => {
      afterRefusal(NOT_ASKED, err);
      const { frame, node } = frames();
      const events: string[] = [];
      Object.assign(node, { type, value: before, dispatchEvent: (e: Event) => (events.push(e.type), true) });
      const action = approvalPin(node, 0) as { update: (asks: number) => void };
      frame();
      expect((node as HTMLInputElement).value).toBe(before);
      action.update(1);
      frame();
      expect((node as HTMLInputElement).value).toBe(after);
      expect(events).toEqual(Array(inputs).fill('input'));
    });
  });
});
