// The rules of a cart being built on a sales screen: adding and correcting lines, the undo history, the
// keyboard shortcuts of the counter, and the unsent cart kept in the device's local storage.
import { sameLine } from './cart';
import type { MenuCategory, SaleLine } from './menu';
import { lineTotal, round2 } from './money';
import { newIdempotencyKey } from './idempotency';

// ---- lines ------------------------------------------------------------------------------------------------------

/** An equal line grows by the new quantity; anything else is appended. Answers the lines and the index touched. */
export function addLine(lines: readonly SaleLine[], line: SaleLine): { lines: SaleLine[]; index: number } {
  const at = lines.findIndex((l) => sameLine(l, line));
  if (at < 0) return { lines: [...lines, line], index: lines.length };
  const next = [...lines];
  next[at] = { ...next[at], qty: next[at].qty + line.qty };
  return { lines: next, index: at };
}

export const MIN_LINE_QTY = 1;
export const MAX_LINE_QTY = 99;

/** A quantity typed on the pad: whole, between 1 and 99; null when it changes nothing. */
export function typedQuantity(typed: number, current: number): number | null {
  const value = Number.isFinite(typed) ? Math.round(typed) : MIN_LINE_QTY;
  const bounded = Math.max(MIN_LINE_QTY, Math.min(MAX_LINE_QTY, value));
  return bounded === current ? null : bounded;
}

/** What the checkout sheet's page learns when the sheet opens. */
export interface CheckoutContext {
  lines: SaleLine[];
  subtotal: number;
  totalQty: number;
  /** Closes the sheet (ignored while the page is submitting). */
  close: () => void;
}

export interface CartTotals {
  subtotal: number;
  totalQty: number;
}

export function cartTotals(lines: readonly SaleLine[]): CartTotals {
  return {
    subtotal: round2(lines.reduce((sum, l) => sum + lineTotal(l), 0)),
    totalQty: lines.reduce((sum, l) => sum + l.qty, 0),
  };
}

// ---- undo -------------------------------------------------------------------------------------------------------

export const UNDO_LIMIT = 10;
export const UNDO_MS = 5000;

export interface UndoEntry {
  lines: SaleLine[];
  label: string;
}

export const qtyUndoLabel = (name: string, from: number, to: number) => `${name} adedi ${from} → ${to}`;
export const removeUndoLabel = (name: string) => `${name} silindi`;
export const clearUndoLabel = (count: number) => `${count} kalem temizlendi`;

type Timer = ReturnType<typeof setTimeout>;

export interface UndoClock {
  set(fn: () => void, ms: number): Timer;
  clear(timer: Timer): void;
}

const realClock: UndoClock = { set: (fn, ms) => setTimeout(fn, ms), clear: (t) => clearTimeout(t) };

/**
 * Copies of the cart taken before a correction, newest last. Five seconds after the last push the history
 * empties: an undo is for the slip just made, not for a line removed minutes ago.
 */
export class UndoHistory {
  #entries: UndoEntry[] = [];
  #timer: Timer | null = null;
  readonly #clock: UndoClock;
  readonly #onchange: (latest: string | null) => void;

  constructor(onchange: (latest: string | null) => void = () => {}, clock: UndoClock = realClock) {
    this.#onchange = onchange;
    this.#clock = clock;
  }

  get size(): number {
    return this.#entries.length;
  }

  get latest(): string | null {
    return this.#entries.at(-1)?.label ?? null;
  }

  push(lines: readonly SaleLine[], label: string): void {
    this.#entries = [...this.#entries.slice(-(UNDO_LIMIT - 1)), { lines: lines.map((l) => ({ ...l })), label }];
    this.#arm();
    this.#onchange(this.latest);
  }

  /** The lines before the newest correction, which is dropped; null when there is nothing to undo. */
  undo(): SaleLine[] | null {
    const entry = this.#entries.at(-1);
    if (!entry) return null;
    this.#entries = this.#entries.slice(0, -1);
    if (this.#entries.length > 0) this.#arm();
    else this.#disarm();
    this.#onchange(this.latest);
    return entry.lines;
  }

  clear(): void {
    this.#disarm();
    if (this.#entries.length === 0) return;
    this.#entries = [];
    this.#onchange(null);
  }

  #arm(): void {
    this.#disarm();
    this.#timer = this.#clock.set(() => {
      this.#timer = null;
      this.clear();
    }, UNDO_MS);
  }

  #disarm(): void {
    if (this.#timer !== null) this.#clock.clear(this.#timer);
    this.#timer = null;
  }
}

// ---- keyboard shortcuts -----------------------------------------------------------------------------------------

export type Shortcut =
  | 'focus-search'
  | 'toggle-help'
  | 'hide-help'
  | 'collapse-sheet'
  | 'leave-field'
  | 'prev-category'
  | 'next-category'
  | 'checkout'
  | 'toggle-sheet';

/** What the focused element is, as far as the shortcuts care. */
export type FocusKind = 'field' | 'button' | 'other';

export interface KeyInput {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  focus: FocusKind;
}

export interface ShortcutState {
  locked: boolean;
  /** The checkout sheet, the quick product dialog or any other dialog is open: it owns the keyboard. */
  dialogOpen: boolean;
  helpShown: boolean;
  hasLines: boolean;
}

export function shortcutFor(input: KeyInput, state: ShortcutState): Shortcut | null {
  if (input.ctrlKey || input.altKey || input.metaKey || state.locked || state.dialogOpen) return null;
  if (input.focus === 'field') return input.key === 'Escape' ? 'leave-field' : null;
  switch (input.key) {
    case '/':
      return 'focus-search';
    case '?':
      return 'toggle-help';
    case 'Escape':
      return state.helpShown ? 'hide-help' : 'collapse-sheet';
    case 'ArrowUp':
    case '[':
      return 'prev-category';
    case 'ArrowDown':
    case ']':
      return 'next-category';
    case 'F2':
      return state.hasLines ? 'checkout' : null;
    case 'Enter':
      return state.hasLines && input.focus !== 'button' ? 'checkout' : null;
    case '+':
      return state.hasLines ? 'toggle-sheet' : null;
    default:
      return null;
  }
}

interface FocusTarget {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

const TEXT_ROLES = new Set(['textbox', 'searchbox', 'combobox', 'listbox', 'spinbutton']);

export function focusKindOf(target: FocusTarget | null | undefined): FocusKind {
  if (!target || !target.tagName) return 'other';
  const tag = target.tagName.toUpperCase();
  const role = target.getAttribute?.('role') ?? '';
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable || TEXT_ROLES.has(role)) {
    return 'field';
  }
  if (tag === 'BUTTON' || tag === 'A' || role === 'button' || role === 'link') return 'button';
  return 'other';
}

/** The next category for ↑/↓: "Tümü" (null) first, then the categories; stops at both ends. */
export function stepCategory(categories: readonly MenuCategory[], current: number | null, delta: -1 | 1): number | null {
  const order: (number | null)[] = [null, ...categories.map((c) => c.id)];
  const at = Math.max(0, order.indexOf(current));
  return order[Math.max(0, Math.min(order.length - 1, at + delta))];
}

// ---- unsent carts in local storage --------------------------------------------------------------------------

export const COUNTER_CART_KEY = 'dnv.counter.local';

export function tableCartKey(sessionId: number | string): string {
  return `dnv.cart.local.${sessionId}`;
}

function isStoredLine(value: unknown): value is SaleLine {
  if (!value || typeof value !== 'object') return false;
  const l = value as Record<string, unknown>;
  return (
    typeof l.name === 'string' &&
    typeof l.qty === 'number' &&
    typeof l.temp_id === 'string' &&
    typeof l.unit_price === 'number' &&
    Number.isFinite(l.unit_price) &&
    Array.isArray(l.modifiers) &&
    typeof l.station === 'string'
  );
}

/**
 * A stored cart, all or nothing: one line that does not look like a line empties it, because a cart that
 * prints or prices wrongly is worse than one that must be entered again.
 */
export function parseStoredCart(text: string | null | undefined): SaleLine[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value) || !value.every(isStoredLine)) return [];
    return value.map((line) => {
      if (line.service_type === undefined) return line;
      return { ...line, service_type: line.service_type === 'paket' ? 'paket' : 'dinein' };
    });
  } catch {
    return [];
  }
}

export function loadLocalCart(key: string, storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): SaleLine[] {
  try {
    return parseStoredCart(storage?.getItem(key));
  } catch {
    return [];
  }
}

export function saveLocalCart(
  key: string,
  lines: readonly SaleLine[],
  storage: Pick<Storage, 'setItem' | 'removeItem'> | undefined = globalThis.localStorage,
): void {
  try {
    if (lines.length === 0) storage?.removeItem(key);
    else storage?.setItem(key, JSON.stringify(lines));
  } catch {
    // A full or refused storage only costs the cart its survival of a reload.
  }
}

/**
 * The lines of a resumed parked cart. Parked carts were written by this interface, so a line is taken
 * whenever it has a name, a quantity and a price, and what an older version did not store is filled in:
 * a cart the system has just handed back must not be thrown away over a missing detail.
 */
export function parkedLines(json: string | null | undefined, newId: () => string = newIdempotencyKey): SaleLine[] {
  let value: unknown;
  try {
    value = JSON.parse(json ?? '');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: SaleLine[] = [];
  for (const raw of value) {
    if (!raw || typeof raw !== 'object') continue;
    const l = raw as Partial<SaleLine>;
    if (typeof l.name !== 'string' || typeof l.qty !== 'number' || typeof l.unit_price !== 'number') continue;
    out.push({
      ...l,
      temp_id: typeof l.temp_id === 'string' ? l.temp_id : newId(),
      menu_item_id: l.menu_item_id ?? null,
      name: l.name,
      qty: l.qty,
      unit_price: l.unit_price,
      modifiers: Array.isArray(l.modifiers) ? l.modifiers : [],
      line_note: l.line_note ?? null,
      station: typeof l.station === 'string' ? l.station : 'kitchen',
      business_id: l.business_id ?? null,
    });
  }
  return out;
}
