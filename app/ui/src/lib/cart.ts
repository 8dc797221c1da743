export interface CartModifier {
  name: string;
  price_delta: number;
  qty?: number | null;
  id?: number | null;
  menu_item_id?: number | null;
}

/** A cart line as the sales pages hold it. */
export interface CartLine {
  menu_item_id?: number | null;
  name: string;
  qty: number;
  unit_price: number;
  modifiers?: CartModifier[] | null;
  line_note?: string | null;
  course?: number | null;
  service_type?: string | null;
  business_id?: number | null;
  is_drink?: boolean;
}

/** The chosen modifiers in a form that ignores their order. */
export function modifierSignature(modifiers: readonly CartModifier[] | null | undefined): string {
  return (modifiers ?? [])
    .map((m) => `${m.name}\u0000${m.price_delta}\u0000${m.qty ?? 1}`)
    .sort()
    .join('');
}

const noteOf = (line: CartLine) => (line.line_note ? line.line_note : null);
const courseOf = (line: CartLine) => line.course ?? 1;
const serviceOf = (line: CartLine) => line.service_type ?? 'dinein';

/** Two lines that would print and price alike; adding the second raises the first one's quantity. */
export function sameLine(a: CartLine, b: CartLine): boolean {
  return (
    (a.menu_item_id ?? null) === (b.menu_item_id ?? null) &&
    a.name === b.name &&
    a.unit_price === b.unit_price &&
    noteOf(a) === noteOf(b) &&
    courseOf(a) === courseOf(b) &&
    serviceOf(a) === serviceOf(b) &&
    modifierSignature(a.modifiers) === modifierSignature(b.modifiers)
  );
}

/** Equal for carts that price the same, whatever the order of their lines. */
export function cartSignature(lines: readonly CartLine[]): string {
  return lines
    .map((line) =>
      [
        line.menu_item_id ?? line.name,
        line.qty,
        line.unit_price,
        serviceOf(line),
        modifierSignature(line.modifiers),
      ].join(':'),
    )
    .sort()
    .join('|');
}
