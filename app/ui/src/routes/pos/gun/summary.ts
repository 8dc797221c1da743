// The day's figures without the receipt printer: the short day-end summary as text (clipboard, messaging
// share) and as a picture, and the rows of the Z report laid out for an 80 mm roll.
import { clockTime } from '$lib/stores/day';
import { formatDateTime } from '$lib/datetime';
import { mealCardLabel } from '$lib/labels';
import { formatMoneyTL, round2 } from '$lib/money';
import { crossDayInNet, expectedCard, expectedMealCard, figure, unpaidOwed, type DayReport, type DayRow } from './reconcile';

export interface NamedQty {
  name: string;
  qty: number;
}

/** The report fields the summary and the Z view read besides those of the close card. */
export interface SummaryReport extends DayReport {
  day?: string | null;
  order_count?: number | null;
  refund_count?: number | null;
  meal_card_providers?: { provider: string; revenue: number }[] | null;
  account_revenue?: number | null;
  account_count?: number | null;
  paket_count?: number | null;
  paket_revenue?: number | null;
  products?: { name: string; qty: number; revenue: number }[] | null;
  shifts?: { opened_at: string; closed_at?: string | null; staff_id?: number | null; over_short?: number | null }[] | null;
  bedelsiz_items?: NamedQty[] | null;
  personnel_items?: NamedQty[] | null;
}

export interface SummaryInput {
  report: SummaryReport;
  /** The viewed closed day, else the open day. */
  day: DayRow | null;
  expected: number;
  /** A closed day is on screen: its counted cash belongs to the summary. */
  viewingClosed: boolean;
}

const BRAND = 'Zelvano Morvika';
const present = (amount: number) => Math.abs(amount) >= 0.005;
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function netRevenue(report: SummaryReport): number {
  return typeof report.net_revenue === 'number' && Number.isFinite(report.net_revenue)
    ? report.net_revenue
    : figure(report, 'total_revenue');
}

function zNo(day: DayRow | null): number | null {
  return typeof day?.z_no === 'number' ? day.z_no : null;
}

interface PaymentLine {
  text: string;
  picture: string;
  amount: number;
  muted?: boolean;
}

function paymentLines(report: SummaryReport): PaymentLine[] {
  const lines: PaymentLine[] = [
    { text: 'Nakit', picture: 'Nakit', amount: figure(report, 'cash_revenue') },
    { text: 'Kart', picture: 'Kart', amount: figure(report, 'card_revenue') },
    { text: 'Yemek kartı', picture: 'Yemek kartı', amount: figure(report, 'meal_card_revenue') },
    {
      text: 'Cari (veresiye, tahsil edilmedi)',
      picture: 'Cari (veresiye — tahsil edilmedi)',
      amount: num(report.account_revenue),
      muted: true,
    },
  ];
  return lines.filter((l) => present(l.amount));
}

const topProducts = (report: SummaryReport) => (report.products ?? []).slice(0, 5);

/** The summary text, one line per entry. */
export function summaryText({ report, day, expected, viewingClosed }: SummaryInput): string {
  const lines: string[] = ['📋 Gün Sonu Özeti'];
  const z = zNo(day);
  lines.push(`🗓 ${report.day ?? ''}${z !== null ? `  ·  Z-${z}` : ''}`, '');

  lines.push('💰 CİRO', `Brüt satış: ${formatMoneyTL(figure(report, 'total_revenue'))}`);
  const refund = figure(report, 'refund_total');
  if (present(refund)) lines.push(`İade: ${formatMoneyTL(-Math.abs(refund))}`);
  const cross = crossDayInNet(report);
  if (present(cross)) lines.push(`Cross-gün iade: ${formatMoneyTL(-Math.abs(cross))}`);
  lines.push(`Net ciro: ${formatMoneyTL(netRevenue(report))}`, `Sipariş: ${num(report.order_count)}`);
  const owed = unpaidOwed(report, formatMoneyTL);
  if (owed) lines.push(`Tahsil Edilmemis: ${owed}`);
  lines.push('');

  const payments = paymentLines(report);
  if (payments.length > 0) {
    lines.push('💳 TAHSİLAT', ...payments.map((p) => `${p.text}: ${formatMoneyTL(p.amount)}`), '');
  }

  lines.push('🧾 KASA', `Beklenen nakit: ${formatMoneyTL(expected)}`);
  if (viewingClosed) lines.push(`Sayılan nakit: ${formatMoneyTL(num(day?.counted_cash))}`);
  const arCash = figure(report, 'ar_cash_collected');
  if (present(arCash)) lines.push(`Cari nakit tahsilat: ${formatMoneyTL(arCash)}`);
  lines.push('');

  const products = topProducts(report);
  if (products.length > 0) {
    lines.push('🏆 EN ÇOK SATAN');
    products.forEach((p, i) => lines.push(`${i + 1}. ${p.name} — ${p.qty} adet · ${formatMoneyTL(p.revenue)}`));
    lines.push('');
  }
  lines.push(`— ${BRAND}`);
  return lines.join('\n');
}

/** The messaging service's share link carrying the summary as its text. */
export function shareUrl(text: string): string {
  return `https://wa.me/?text=${encodeURIComponent(text)}`;
}

export interface PictureRow {
  label: string;
  value: string;
  strong?: boolean;
  muted?: boolean;
}

export interface PictureSection {
  title: string;
  rows: PictureRow[];
}

export function pictureSections({ report, day, expected, viewingClosed }: SummaryInput): PictureSection[] {
  const sections: PictureSection[] = [];
  const ciro: PictureRow[] = [{ label: 'Brüt satış', value: formatMoneyTL(figure(report, 'total_revenue')) }];
  const refund = figure(report, 'refund_total');
  if (present(refund)) ciro.push({ label: 'İade', value: `-${formatMoneyTL(Math.abs(refund))}` });
  const cross = crossDayInNet(report);
  if (present(cross)) ciro.push({ label: 'Cross-gün iade', value: `-${formatMoneyTL(Math.abs(cross))}` });
  ciro.push(
    { label: 'Net ciro', value: formatMoneyTL(netRevenue(report)), strong: true },
    { label: 'Sipariş adedi', value: String(num(report.order_count)) },
  );
  sections.push({ title: 'CİRO', rows: ciro });

  const payments = paymentLines(report);
  if (payments.length > 0) {
    sections.push({
      title: 'TAHSİLAT',
      rows: payments.map((p) => ({ label: p.picture, value: formatMoneyTL(p.amount), muted: p.muted })),
    });
  }

  const kasa: PictureRow[] = [{ label: 'Beklenen nakit', value: formatMoneyTL(expected) }];
  if (viewingClosed) kasa.push({ label: 'Sayılan nakit', value: formatMoneyTL(num(day?.counted_cash)) });
  const arCash = figure(report, 'ar_cash_collected');
  if (present(arCash)) kasa.push({ label: 'Cari nakit tahsilat', value: formatMoneyTL(arCash) });
  sections.push({ title: 'KASA', rows: kasa });

  const products = topProducts(report);
  if (products.length > 0) {
    sections.push({
      title: 'EN ÇOK SATAN',
      rows: products.map((p, i) => ({ label: `${i + 1}. ${p.name}  ·  ${p.qty} adet`, value: formatMoneyTL(p.revenue) })),
    });
  }
  return sections;
}

/** The picture's height in canvas units (it is drawn at twice that in pixels). */
export function pictureHeight(sections: readonly PictureSection[]): number {
  return 150 + sections.reduce((h, s) => h + 46 + 40 * s.rows.length + 22, 0) + 84;
}

export function pictureSubtitle(report: SummaryReport, day: DayRow | null): string {
  const z = zNo(day);
  return z !== null ? `${report.day ?? ''}  ·  Z-${z}` : `${report.day ?? ''}`;
}

export function pictureFileName(report: SummaryReport, day: DayRow | null): string {
  const z = zNo(day);
  return z !== null ? `gun-sonu-${report.day ?? ''}-Z${z}.png` : `gun-sonu-${report.day ?? ''}.png`;
}

/** One business's takings in the day's window, as `pos_business_breakdown` answers it. */
export interface BusinessBreakdownRow {
  business_id: number;
  short_code?: string | null;
  name: string;
  qty: number;
  order_count: number;
  net_cents: number;
  refund_cents: number;
}

/** One product of one business, as `pos_business_product_profit` answers it. */
export interface BusinessProductRow {
  business_id: number;
  menu_item_id?: number | null;
  name: string;
  qty: number;
  revenue_cents: number;
}

export interface ZRow {
  label: string;
  value?: string;
  bold?: boolean;
  /** Shown in grey after the label. */
  aside?: string;
  /** The net turnover, a size above the rest. */
  large?: boolean;
}

export interface ZBlock {
  title?: string;
  rows: ZRow[];
}

export interface ZInput {
  report: SummaryReport;
  day: DayRow;
  expected: number;
  breakdown: readonly BusinessBreakdownRow[];
  products: readonly BusinessProductRow[];
  staffNames: ReadonlyMap<number, string>;
}

/** Two no-break spaces: the indent of a detail row. */
const INDENT = '\u00a0\u00a0';
const tl = formatMoneyTL;

export function zHeading(day: DayRow): { zNo: string; window: string } {
  return {
    zNo: `Z No: ${day.z_no}`,
    window: `${formatDateTime(day.opened_at)} → ${day.closed_at ? formatDateTime(day.closed_at) : '- (açık)'}`,
  };
}

function reconciliation(report: SummaryReport, day: DayRow, expected: number): ZBlock {
  const rows: ZRow[] = [
    { label: 'Açılış Kasası', value: tl(day.opening_float) },
    { label: '+ Nakit Satış', value: tl(figure(report, 'cash_revenue')) },
  ];
  const optional: [string, keyof DayReport][] = [
    ['+ Nakit Cari Tahsilat', 'ar_cash_collected'],
    ['+ Nakit Bahşiş', 'tip_cash'],
    ['± Kasa Hareketi', 'cash_movements_net'],
  ];
  for (const [label, key] of optional) {
    if (figure(report, key) !== 0) rows.push({ label, value: tl(figure(report, key)) });
  }
  rows.push(
    { label: '- Nakit İade', value: `-${tl(figure(report, 'refund_cash'))}` },
    { label: 'Beklenen Kasa', value: tl(expected), bold: true },
  );
  if (typeof day.counted_cash === 'number') {
    rows.push({ label: 'Sayılan Kasa', value: tl(day.counted_cash) }, { label: 'Fark', value: tl(num(day.over_short)), bold: true });
  }
  if (typeof day.counted_card === 'number') {
    rows.push(
      { label: 'Sayılan Kart', value: tl(day.counted_card) },
      { label: `${INDENT}Kart Farkı`, value: tl(round2(day.counted_card - expectedCard(report))) },
    );
  }
  if (typeof day.counted_meal_card === 'number') {
    rows.push(
      { label: 'Sayılan Yemek Kartı', value: tl(day.counted_meal_card) },
      { label: `${INDENT}Yemek Kartı Farkı`, value: tl(round2(day.counted_meal_card - expectedMealCard(report))) },
    );
  }
  return { title: 'KASA MUTABAKATI', rows };
}

function takings(report: SummaryReport): ZBlock {
  const rows: ZRow[] = [
    { label: 'Nakit Satış', value: tl(figure(report, 'cash_revenue')) },
    { label: 'Kart Satış', value: tl(figure(report, 'card_revenue')) },
  ];
  if (figure(report, 'meal_card_revenue') > 0) {
    rows.push({ label: 'Yemek Kartı Satış', value: tl(figure(report, 'meal_card_revenue')) });
    for (const p of report.meal_card_providers ?? []) rows.push({ label: `${INDENT}${mealCardLabel(p.provider)}`, value: tl(num(p.revenue)) });
  }
  if (num(report.account_revenue) > 0) {
    rows.push(
      { label: 'Cari (Veresiye) Satış', value: tl(num(report.account_revenue)) },
      { label: `${INDENT}(tahsil edilmedi · borç)`, value: `${num(report.account_count)} adet` },
    );
  }
  rows.push({ label: 'BRÜT SATIŞ', value: tl(figure(report, 'total_revenue')), bold: true });
  if (num(report.refund_count) > 0) {
    rows.push({ label: `İadeler (${num(report.refund_count)})`, value: `-${tl(figure(report, 'refund_total'))}` });
  }
  const cross = crossDayInNet(report);
  if (cross !== 0) rows.push({ label: 'Cross-gün İade', value: `-${tl(cross)}` });
  rows.push({ label: 'NET CİRO', value: tl(figure(report, 'net_revenue')), bold: true, large: true });
  const owed = unpaidOwed(report, tl);
  if (owed) rows.push({ label: 'Tahsil Edilmemis', value: owed });
  return { rows };
}

const heading = (b: BusinessBreakdownRow) => ({ label: `[${b.short_code ?? ''}] ${b.name}`, bold: true });

function businessBlocks(breakdown: readonly BusinessBreakdownRow[], products: readonly BusinessProductRow[]): ZBlock[] {
  const blocks: ZBlock[] = [];
  const productsOf = (id: number) => products.filter((p) => p.business_id === id);
  if (breakdown.length > 0) {
    const rows: ZRow[] = [];
    for (const b of breakdown) {
      rows.push(heading(b));
      const kinds = productsOf(b.business_id).length;
      if (kinds > 0) rows.push({ label: `${INDENT}Çeşit`, value: `${kinds} ürün` });
      rows.push(
        { label: `${INDENT}Adet`, value: `${b.qty} (${b.order_count} fiş)` },
        { label: `${INDENT}Ciro`, value: tl((num(b.net_cents) - num(b.refund_cents)) / 100) },
      );
    }
    blocks.push({ title: 'İŞLETME KIRILIMI', rows });
  }
  if (products.length > 0) {
    const rows: ZRow[] = [];
    for (const b of breakdown) {
      const own = productsOf(b.business_id);
      if (own.length === 0) continue;
      rows.push(heading(b));
      let qty = 0;
      let cents = 0;
      for (const p of own) {
        const revenue = num(p.revenue_cents) / 100;
        const unit = p.qty ? revenue / p.qty : 0;
        rows.push({ label: `  ${p.name} ${p.qty}×${tl(unit)}`, value: tl(revenue) });
        qty += num(p.qty);
        cents += num(p.revenue_cents);
      }
      rows.push({ label: `  Ara Toplam (${qty} adet)`, value: tl(cents / 100), bold: true });
    }
    if (rows.length > 0) blocks.push({ title: 'İŞLETME × ÜRÜN', rows });
  }
  return blocks;
}

/** The sections of the printable Z view after its heading, each drawn under a separator. */
export function zBlocks({ report, day, expected, breakdown, products, staffNames }: ZInput): ZBlock[] {
  const blocks: ZBlock[] = [reconciliation(report, day, expected), takings(report)];
  if (num(report.paket_count) > 0) {
    blocks.push({ title: 'KANAL KIRILIMI', rows: [{ label: `Paket (${num(report.paket_count)})`, value: tl(num(report.paket_revenue)) }] });
  }
  blocks.push(...businessBlocks(breakdown, products));
  const shifts = report.shifts ?? [];
  if (shifts.length > 0) {
    blocks.push({
      title: 'VARDİYALAR',
      rows: shifts.map((s) => {
        const name = typeof s.staff_id === 'number' ? staffNames.get(s.staff_id) : undefined;
        return {
          label: `${clockTime(s.opened_at)}→${s.closed_at ? clockTime(s.closed_at) : 'açık'} `,
          aside: name ? `· ${name}` : undefined,
          value: typeof s.over_short === 'number' ? tl(s.over_short) : '-',
        };
      }),
    });
  }
  const counted = (list: NamedQty[] | null | undefined) => (list ?? []).map((i) => ({ label: i.name, value: `${i.qty}×` }));
  if ((report.bedelsiz_items ?? []).length > 0) blocks.push({ title: 'İKRAM / BEDELSİZ — CİRO DIŞI', rows: counted(report.bedelsiz_items) });
  if ((report.personnel_items ?? []).length > 0) blocks.push({ title: 'PERSONEL TÜKETİM — CİRO DIŞI', rows: counted(report.personnel_items) });
  return blocks;
}
