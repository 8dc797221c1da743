import { roleLabel } from '$lib/labels';
import type { Capabilities } from '$lib/stores/capabilities';
import type { WorkMode } from '$lib/stores/settings';
import type { StaffMember } from '$lib/stores/staff-state';
import { upperTr } from '$lib/text';

export type NavIcon =
  | 'cart'
  | 'tables'
  | 'kitchen'
  | 'products'
  | 'stock'
  | 'staff'
  | 'gift'
  | 'accounts'
  | 'expense'
  | 'queue'
  | 'day'
  | 'report'
  | 'settings';

/** When an entry shows: in one work mode, always, or with a device capability or the reports permission. */
export type NavCondition = WorkMode | 'always' | 'stock' | 'discount' | 'reports';

export interface NavEntry {
  route: string;
  label: string;
  when: NavCondition;
  icon: NavIcon;
  /** Active only on the route itself, not below it. */
  exact?: boolean;
  /** Carries the low-stock count. */
  lowStock?: boolean;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { route: '/pos', label: 'Yeni Sipariş', when: 'tezgah', icon: 'cart', exact: true },
  { route: '/pos/masalar', label: 'Masalar', when: 'masa', icon: 'tables' },
  { route: '/pos/mutfak', label: 'Mutfak', when: 'masa', icon: 'kitchen' },
  { route: '/pos/urunler', label: 'Ürünler', when: 'always', icon: 'products' },
  { route: '/pos/stok', label: 'Stok', when: 'stock', icon: 'stock', lowStock: true },
  { route: '/pos/personel', label: 'Personel', when: 'discount', icon: 'staff' },
  { route: '/pos/bedelsiz', label: 'Bedelsiz', when: 'discount', icon: 'gift' },
  { route: '/pos/cari', label: 'Cari', when: 'always', icon: 'accounts' },
  { route: '/pos/gider', label: 'Gider', when: 'reports', icon: 'expense' },
  { route: '/pos/sira', label: 'Sıra', when: 'always', icon: 'queue' },
  { route: '/pos/gun', label: 'Gün', when: 'reports', icon: 'day' },
  { route: '/pos/rapor', label: 'Rapor', when: 'reports', icon: 'report' },
  { route: '/pos/ayarlar', label: 'Ayarlar', when: 'always', icon: 'settings' },
];

/** Reports need the device capability and a cashier not barred from them (nobody logged in counts as allowed). */
export function reportsAllowed(caps: Pick<Capabilities, 'cap_reports'>, cashier: StaffMember | null): boolean {
  return caps.cap_reports === true && cashier?.can_reports !== false;
}

export function visibleEntries(mode: WorkMode, caps: Capabilities, cashier: StaffMember | null): NavEntry[] {
  const shows: Record<NavCondition, boolean> = {
    masa: mode === 'masa',
    tezgah: mode !== 'masa',
    always: true,
    stock: caps.cap_stock === true,
    discount: caps.cap_discount === true,
    reports: reportsAllowed(caps, cashier),
  };
  return NAV_ENTRIES.filter((e) => shows[e.when]);
}

export function isActiveEntry(entry: NavEntry, pathname: string): boolean {
  return entry.exact ? pathname === entry.route : pathname.startsWith(entry.route);
}

/** The count on the Stok entry: none at 0, "99+" above 99. */
export function lowStockBadge(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? '99+' : String(count);
}

const TARGET_LABELS: Readonly<Record<string, string>> = { kitchen: 'Mutfak', cashier: 'Kasa / Tezgah' };

/** What the device is called: the restaurant's name, else its print target's label, else "Cihaz". */
export function deviceLabel(restaurantName: string | null | undefined, target: string | null | undefined): string {
  const name = (restaurantName ?? '').trim();
  if (name) return name;
  if (target) return TARGET_LABELS[target] ?? target;
  return 'Cihaz';
}

/** The first two letters of the cashier's name in Turkish upper case; "OP" for nobody. */
export function avatarInitials(name: string | null | undefined): string {
  const letters = Array.from((name ?? '').replace(/\s+/g, '')).slice(0, 2).join('');
  return letters ? upperTr(letters) : 'OP';
}

export function avatarTitle(cashier: StaffMember | null, device: string): string {
  if (!cashier) return `Operatör · ${device}`;
  return `${cashier.name || 'Operatör'} · ${roleLabel(cashier.role)}`;
}

export function monogramTitle(device: string): string {
  return `Zelvano Morvika · ${device}`;
}
