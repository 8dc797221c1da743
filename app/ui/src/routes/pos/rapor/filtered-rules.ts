// The filtered report's choices: its defaults, the three quick ranges and the lists of its fields.
import { addDays } from './report-rules';

export type GroupBy = 'urun' | 'kategori' | 'isletme' | 'gun' | 'yontem';

/** The report's arguments, sent as they are to both the query and the print. */
export interface FilteredReportArgs {
  fromDay: string;
  toDay: string;
  businessId: number | null;
  categoryId: number | null;
  payMethod: string | null;
  groupBy: GroupBy;
  includeBoxDrinks: boolean;
}

export interface FilteredReportRow {
  label: string;
  qty: number;
  revenue: number;
}

export interface FilteredReport {
  orderCount: number;
  totalQty: number;
  totalRevenue: number;
  groupTitle: string;
  rows: FilteredReportRow[];
}

export function defaultArgs(today: string): FilteredReportArgs {
  return {
    fromDay: today,
    toDay: today,
    businessId: null,
    categoryId: null,
    payMethod: null,
    groupBy: 'urun',
    includeBoxDrinks: false,
  };
}

export interface Preset {
  label: string;
  /** Days before "Bugün" (the business day the page is in) that the range starts. */
  back: number;
}

export const PRESETS: readonly Preset[] = [
  { label: 'Bugün', back: 0 },
  { label: 'Son 7 gün', back: 6 },
  { label: 'Son 30 gün', back: 29 },
];

export function presetRange(today: string, preset: Preset): { fromDay: string; toDay: string } {
  return { fromDay: addDays(today, -preset.back), toDay: today };
}

export function presetChosen(args: Pick<FilteredReportArgs, 'fromDay' | 'toDay'>, today: string, preset: Preset): boolean {
  return args.toDay === today && args.fromDay === addDays(today, -preset.back);
}

/** The end before the start: the system reports the range the other way round. */
export function isReversed(args: Pick<FilteredReportArgs, 'fromDay' | 'toDay'>): boolean {
  return args.toDay < args.fromDay;
}

export const GROUPINGS: readonly { key: GroupBy; label: string }[] = [
  { key: 'urun', label: 'Ürün' },
  { key: 'kategori', label: 'Kategori' },
  { key: 'isletme', label: 'İşletme' },
  { key: 'gun', label: 'Gün' },
  { key: 'yontem', label: 'Ödeme' },
];

export const PAY_METHODS: readonly { key: string | null; label: string }[] = [
  { key: null, label: 'Tümü' },
  { key: 'nakit', label: 'Nakit' },
  { key: 'kart', label: 'Kart' },
  { key: 'meal_card', label: 'Yemek Kartı' },
  { key: 'account', label: 'Cari' },
];
