// The rules of the date field (components/DateField.svelte): a calendar of its own in Turkish, Monday first,
// whatever the session's locale (the window's native date popup follows the process locale, which may be
// English or C on a till), and the typed form "gg.aa.yyyy". Days are "YYYY-MM-DD" keys throughout.
import { addDays, dayKeyParts } from './datetime';

export const MONTHS = [
  'Ocak',
  'Şubat',
  'Mart',
  'Nisan',
  'Mayıs',
  'Haziran',
  'Temmuz',
  'Ağustos',
  'Eylül',
  'Ekim',
  'Kasım',
  'Aralık',
] as const;

/** Monday first. */
export const WEEKDAYS = ['Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi', 'Pazar'] as const;
export const WEEKDAYS_SHORT = ['Pzt', 'Sal', 'Çar', 'Per', 'Cum', 'Cmt', 'Paz'] as const;

const two = (n: number) => String(n).padStart(2, '0');

export function keyOf(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}`;
}

/** 0 for Monday … 6 for Sunday. */
export function weekdayIndex(key: string): number {
  const p = dayKeyParts(key);
  if (!p) return 0;
  return (new Date(Date.UTC(p[0], p[1] - 1, p[2])).getUTCDay() + 6) % 7;
}

/** "14 Mart 2026 Cumartesi": a day's button as read aloud. */
export function spokenDay(key: string): string {
  const p = dayKeyParts(key);
  if (!p) return key;
  return `${p[2]} ${MONTHS[p[1] - 1]} ${p[0]} ${WEEKDAYS[weekdayIndex(key)]}`;
}

/** "14.03.2026"; the empty text for no day. */
export function shownDay(key: string | null | undefined): string {
  const p = key ? dayKeyParts(key) : null;
  return p ? `${two(p[2])}.${two(p[1])}.${p[0]}` : '';
}

/** A typed day: "14.03.2026", "14.3.2026", "14/03/2026", "14-03-2026" or "2026-03-14"; null for anything else. */
export function parseTypedDay(text: string): string | null {
  const t = text.trim();
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t);
  if (m) return validKey(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{4})$/.exec(t);
  if (m) return validKey(Number(m[3]), Number(m[2]), Number(m[1]));
  return null;
}

function validKey(year: number, month: number, day: number): string | null {
  const key = keyOf(year, month, day);
  return dayKeyParts(key) ? key : null;
}

/** Whether the day lies within the limits (keys compare as text); an absent limit does not bind. */
export function withinLimits(key: string, min?: string | null, max?: string | null): boolean {
  return !(min && key < min) && !(max && key > max);
}

/** The nearest day within the limits. */
export function clampDay(key: string, min?: string | null, max?: string | null): string {
  if (min && key < min) return min;
  if (max && key > max) return max;
  return key;
}

export interface MonthView {
  year: number;
  /** 1 to 12. */
  month: number;
}

export function monthOf(key: string): MonthView {
  const p = dayKeyParts(key);
  return p ? { year: p[0], month: p[1] } : { year: 1970, month: 1 };
}

export function shiftMonth(view: MonthView, by: number): MonthView {
  const index = view.year * 12 + (view.month - 1) + by;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

/** "Mart 2026". */
export function monthTitle(view: MonthView): string {
  return `${MONTHS[view.month - 1]} ${view.year}`;
}

/** Whether any day of the month lies within the limits. */
export function monthReachable(view: MonthView, min?: string | null, max?: string | null): boolean {
  const first = keyOf(view.year, view.month, 1);
  const last = addDays(keyOf(shiftMonth(view, 1).year, shiftMonth(view, 1).month, 1), -1);
  return !(max && first > max) && !(min && last < min);
}

/**
 * The month as weeks of seven, Monday first: each cell the day's key, or null for the days of the months
 * around it.
 */
export function monthWeeks(view: MonthView): (string | null)[][] {
  const first = keyOf(view.year, view.month, 1);
  const lead = weekdayIndex(first);
  const next = shiftMonth(view, 1);
  const days = Number(addDays(keyOf(next.year, next.month, 1), -1).slice(8));
  const cells: (string | null)[] = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= days; d++) cells.push(keyOf(view.year, view.month, d));
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (string | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

/** Where a key moves the focused day: by days, weeks or months (a month's step keeps the day where it can). */
export function movedDay(key: string, pressed: string): string | null {
  const p = dayKeyParts(key);
  if (!p) return null;
  switch (pressed) {
    case 'ArrowLeft':
      return addDays(key, -1);
    case 'ArrowRight':
      return addDays(key, 1);
    case 'ArrowUp':
      return addDays(key, -7);
    case 'ArrowDown':
      return addDays(key, 7);
    case 'Home':
      return addDays(key, -weekdayIndex(key));
    case 'End':
      return addDays(key, 6 - weekdayIndex(key));
    case 'PageUp':
    case 'PageDown': {
      const view = shiftMonth({ year: p[0], month: p[1] }, pressed === 'PageUp' ? -1 : 1);
      const next = shiftMonth(view, 1);
      const last = Number(addDays(keyOf(next.year, next.month, 1), -1).slice(8));
      return keyOf(view.year, view.month, Math.min(p[2], last));
    }
    default:
      return null;
  }
}
