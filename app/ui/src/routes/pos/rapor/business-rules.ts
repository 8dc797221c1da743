// How the day splits between the businesses that share the till: one comparison row per active business
// (zeros for one without sales), its margin and average basket, and the table of products by payment method.
// Amounts here are kuruş as the business reports answer them.

export interface BreakdownRow {
  business_id: number;
  name: string;
  short_code: string;
  color: string | null;
  qty: number;
  order_count: number;
  gross_cents: number;
  discount_cents: number;
  net_cents: number;
  refund_cents: number;
  cost_cents: number;
  profit_cents: number;
  unknown_cost_qty: number;
}

export interface ProductProfitRow {
  business_id: number;
  business_code: string;
  menu_item_id: number | null;
  name: string;
  qty: number;
  revenue_cents: number;
  cost_cents: number;
  profit_cents: number;
  cost_unknown: boolean;
  unit_min_cents: number;
  unit_max_cents: number;
}

export interface PaymentBreakdownRow {
  business_id: number;
  menu_item_id?: number | null;
  name: string;
  method: string;
  qty: number;
  revenue_cents: number;
}

export interface ActiveBusiness {
  id: number;
  name: string;
  short_code: string | null;
  color: string | null;
}

export interface ComparisonRow {
  businessId: number;
  code: string;
  name: string;
  color: string | null;
  varieties: number;
  qty: number;
  baseCents: number;
  costCents: number;
  profitCents: number;
  orderCount: number;
}

/** What a business sold after its refunds. */
export function revenueBase(row: Pick<BreakdownRow, 'net_cents' | 'refund_cents'>): number {
  return row.net_cents - row.refund_cents;
}

/** Profit over revenue in whole percent; 0 with no revenue. */
export function marginPercent(profitCents: number, baseCents: number): number {
  if (baseCents === 0) return 0;
  return Math.round((profitCents / baseCents) * 100) + 0;
}

/** A cost far above the takings is almost always a mistyped cost. */
export function marginImplausible(profitCents: number, baseCents: number): boolean {
  return baseCents > 0 && (profitCents / baseCents) * 100 < -100;
}

/** Average basket in kuruş; 0 with no orders. */
export function averageBasketCents(baseCents: number, orderCount: number): number {
  return orderCount > 0 ? baseCents / orderCount : 0;
}

/** One row per active business in id order, with zeros where the breakdown has none. */
export function comparisonRows(
  businesses: readonly ActiveBusiness[],
  breakdown: readonly BreakdownRow[],
  products: readonly ProductProfitRow[],
): ComparisonRow[] {
  return [...businesses]
    .sort((a, b) => a.id - b.id)
    .map((b) => {
      const row = breakdown.find((r) => r.business_id === b.id);
      return {
        businessId: b.id,
        code: row?.short_code ?? b.short_code ?? '',
        name: row?.name ?? b.name,
        color: row?.color ?? b.color,
        varieties: products.filter((p) => p.business_id === b.id).length,
        qty: row?.qty ?? 0,
        baseCents: row ? revenueBase(row) : 0,
        costCents: row?.cost_cents ?? 0,
        profitCents: row?.profit_cents ?? 0,
        orderCount: row?.order_count ?? 0,
      };
    });
}

export const PRICE_MISSING_HINT = 'Satış var ama tutar 0 — bu işletmenin ürünlerinde fiyat girilmemiş.';
export const NO_SALES_HINT = 'Bu aralıkta satış yok. Ürünler ekranından bu işletmeye ürün atandığından emin olun.';

export function comparisonHint(row: ComparisonRow): string | null {
  if (row.baseCents !== 0) return null;
  return row.qty > 0 ? PRICE_MISSING_HINT : NO_SALES_HINT;
}

export function unknownCostQuantity(breakdown: readonly BreakdownRow[]): number {
  return breakdown.reduce((sum, r) => sum + r.unknown_cost_qty, 0);
}

const METHOD_LABELS: Readonly<Record<string, string>> = {
  nakit: 'Nakit',
  kart: 'Kart',
  meal_card: 'Yemek Kartı',
  account: 'Cari',
  parcali: 'Parçalı',
  online: 'Online',
  bilinmiyor: 'Belirsiz',
};

/** The payment method as the business tables name it; an unknown one shows itself. */
export function methodLabel(method: string): string {
  return METHOD_LABELS[method] ?? method;
}

const collator = new Intl.Collator('tr');

export interface PivotCell {
  revenueCents: number;
  qty: number;
}

export interface PivotGroup {
  businessId: number;
  name: string;
  cells: Record<string, PivotCell>;
  totalCents: number;
}

export interface PaymentPivot {
  /** Methods present, ordered by their label in Turkish collation. */
  methods: string[];
  /** Product groups, largest total first. */
  groups: PivotGroup[];
  totals: Record<string, PivotCell>;
  /** The split column is shown apart: its lines were never marked cash or card. */
  hasSplit: boolean;
}

/** Products by payment method, of one business or of all (`businessId` null). */
export function paymentPivot(rows: readonly PaymentBreakdownRow[], businessId: number | null): PaymentPivot {
  const kept = businessId === null ? rows : rows.filter((r) => r.business_id === businessId);
  const groups = new Map<string, PivotGroup & { order: number }>();
  const totals: Record<string, PivotCell> = {};
  for (const r of kept) {
    const key = JSON.stringify([r.business_id, r.menu_item_id ?? r.name, r.name]);
    let group = groups.get(key);
    if (!group) {
      group = { businessId: r.business_id, name: r.name, cells: {}, totalCents: 0, order: groups.size };
      groups.set(key, group);
    }
    const cell = (group.cells[r.method] ??= { revenueCents: 0, qty: 0 });
    cell.revenueCents += r.revenue_cents;
    cell.qty += r.qty;
    group.totalCents += r.revenue_cents;
    const total = (totals[r.method] ??= { revenueCents: 0, qty: 0 });
    total.revenueCents += r.revenue_cents;
    total.qty += r.qty;
  }
  const methods = Object.keys(totals).sort((a, b) => collator.compare(methodLabel(a), methodLabel(b)));
  const ordered = [...groups.values()]
    .sort((a, b) => b.totalCents - a.totalCents || a.order - b.order)
    .map(({ order: _order, ...group }) => group);
  return { methods, groups: ordered, totals, hasSplit: methods.includes('parcali') };
}

/** The unit price of a product row: its real range when it sold at several prices. */
export function unitPrice(row: Pick<ProductProfitRow, 'unit_min_cents' | 'unit_max_cents' | 'revenue_cents' | 'qty'>):
  | { range: true; minCents: number; maxCents: number }
  | { range: false; cents: number } {
  if (row.unit_min_cents !== row.unit_max_cents) {
    return { range: true, minCents: row.unit_min_cents, maxCents: row.unit_max_cents };
  }
  return { range: false, cents: row.qty > 0 ? row.revenue_cents / row.qty : 0 };
}

/** Product margin in whole percent, or "—" when it earned nothing. */
export function productMargin(profitCents: number, revenueCents: number): string {
  return revenueCents === 0 ? '—' : `%${Math.round((profitCents / revenueCents) * 100) + 0}`;
}

/** A quantity as counted: whole, or with two decimals and a decimal comma. */
export function formatQuantity(qty: number): string {
  return Number.isInteger(qty) ? String(qty) : qty.toFixed(2).replace('.', ',');
}

/** Share of all orders in whole percent. */
export function sharePercent(part: number, whole: number): number {
  return whole > 0 ? Math.round((part / whole) * 100) : 0;
}

/** A shift between businesses with its sign: "+" for a gain or none. */
export function signedShift(cents: number, format: (lira: number) => string): string {
  return cents >= 0 ? `+${format(cents / 100)}` : format(cents / 100);
}
