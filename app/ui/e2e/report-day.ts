// The business day the reports page is tested on: Saturday 14 March 2026 in a kebab shop that shares its till
// with a dessert counter, and a quieter Friday before it. Test tooling only.
import type { Bridge } from './bridge';
import type { Host, SalesDaySeed } from './host';

export const TODAY = '2026-03-14';
export const YESTERDAY = '2026-03-13';
/** Playwright's clock for the page: the evening of the seeded day. */
export const EVENING = '2026-03-14T18:00';

export const KEBAB = { id: 1, name: 'Kebapçı', short_code: 'KB', color: '#b91c1c' };
export const DESSERT = { name: 'Tatlıcı', short_code: 'TT', color: '#1d4ed8' };

/** Markup in texts that staff typed: the page must show it as text. */
export const MARKUP_PRODUCT = '<b>Lahmacun</b>';
export const MARKUP_REASON = '<i>Soğuk</i> geldi';

export interface ReportDayOptions {
  /** A second business (the dessert counter) that sells only a complimentary künefe this day. */
  twoBusinesses?: boolean;
  /** The staff member who closed the table with the tip. */
  tipCloser?: number;
  printerPort?: number;
}

/**
 * Seeds the day: cash, card and meal-card counter sales (one refunded), a staff meal, a complimentary
 * künefe, a card-paid table with a tip and no slip reference, a written-off table and spilt milk; and for
 * yesterday one cash sale and one staff meal. The business day of the 14th is open, so its records can be
 * cancelled.
 */
export async function seedReportDay(bridge: Bridge, host: Host, options: ReportDayOptions = {}): Promise<void> {
  await host.seed.config(options.printerPort ? { printerPort: options.printerPort } : {});
  await bridge.invoke('pos_business_update', {
    id: KEBAB.id,
    name: KEBAB.name,
    shortCode: KEBAB.short_code,
    color: KEBAB.color,
    isActive: true,
  });
  let dessertId = KEBAB.id;
  if (options.twoBusinesses) [{ id: dessertId }] = await host.seed.businesses([DESSERT]);
  await host.seed.settings({ restaurant_name: 'Özgür Usta Kebap' });
  const menu = await host.seed.menu([
    {
      name: 'Izgara',
      items: [
        { name: 'Adana Dürüm', price: 180 },
        { name: 'Ayran', price: 30 },
      ],
    },
  ]);
  const [adana, ayran] = menu.items.map((i) => i.id);
  await host.seed.day({ opened_at: `${TODAY}T08:00:00+03:00`, opening_float: 500 });

  const today: SalesDaySeed = {
    day: TODAY,
    orders: [
      {
        time: '12:05',
        queue_no: 1,
        method: 'nakit',
        lines: [
          // Rung up at last week's price.
          { name: 'Adana Dürüm', qty: 2, price: 170, menu_item_id: adana, cost_cents: 6000 },
          { name: 'Ayran', qty: 2, price: 30, menu_item_id: ayran, cost_cents: 800 },
        ],
      },
      { time: '12:40', queue_no: 2, method: 'kart', lines: [{ name: 'İskender', price: 260 }, { name: 'Ayran', price: 30, menu_item_id: ayran }] },
      { time: '13:10', queue_no: 3, method: 'meal_card', provider: 'multinet', lines: [{ name: 'Adana Dürüm', price: 180, menu_item_id: adana }] },
      {
        time: '13:30',
        queue_no: 4,
        method: 'nakit',
        lines: [{ name: MARKUP_PRODUCT, price: 90 }],
        refunds: [{ time: '13:45', amount: 90, method: 'nakit', reason: MARKUP_REASON, scope: 'full' }],
      },
      { time: '14:00', source: 'personel', note: 'Mutfak ekibi', lines: [{ name: 'Çay', qty: 2, price: 10 }] },
      { time: '15:00', source: 'bedelsiz', lines: [{ name: 'Künefe', price: 150, business_id: dessertId }] },
    ],
    checks: [
      {
        table_id: 5,
        table_no: '5',
        opened: '16:00',
        closed: '17:00',
        guests: 3,
        tip: 40,
        closed_by: options.tipCloser,
        lines: [{ name: 'Adana Dürüm', price: 180, menu_item_id: adana }],
        payments: [{ method: 'kart', amount: 180, verify: true }],
      },
      { table_id: 7, table_no: '7', opened: '16:30', closed: '17:30', write_off: 'Kaçak', lines: [{ name: 'İskender', price: 120 }] },
    ],
    waste: [{ name: 'Süt', unit: 'lt', unit_cost: 40, qty: 2, time: '11:00' }],
  };
  await host.seed.salesDay(today);
  await host.seed.salesDay({
    day: YESTERDAY,
    orders: [
      { time: '11:00', queue_no: 1, method: 'nakit', lines: [{ name: 'Adana Dürüm', price: 180, menu_item_id: adana }] },
      { time: '12:00', source: 'personel', lines: [{ name: 'Çay', price: 10 }] },
    ],
  });
}

/** Every command the reports page sends for its figures (the gate and the frame's reads are not among them). */
export const REPORT_COMMANDS = [
  'pos_end_of_day',
  'pos_personnel_report',
  'pos_bedelsiz_report',
  'pos_list_source_orders',
  'pos_staff_sales',
  'pos_tip_report',
  'pos_staff_audit_report',
  'pos_stale_price_items',
  'pos_filtered_report',
  'pos_business_breakdown',
];

/** The nine business reports of the comparison. */
export const BUSINESS_COMMANDS = [
  'pos_business_breakdown',
  'pos_business_settlement',
  'pos_business_product_profit',
  'pos_business_cross_basket',
  'pos_business_cross_amends',
  'pos_business_staff_sales',
  'pos_business_consumption',
  'pos_business_companion_usage',
  'pos_business_payment_breakdown',
];
