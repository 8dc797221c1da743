import { describe, expect, it } from 'vitest';
import { ALL_CAPABILITIES, type Capabilities } from '$lib/stores/capabilities';
import type { StaffMember } from '$lib/stores/staff-state';
import {
  avatarInitials,
  avatarTitle,
  deviceLabel,
  isActiveEntry,
  lowStockBadge,
  monogramTitle,
  NAV_ENTRIES,
  visibleEntries,
} from './nav';

const caps = (patch: Partial<Capabilities> = {}): Capabilities => ({ ...ALL_CAPABILITIES, ...patch });
const cashier = (patch: Partial<StaffMember> = {}): StaffMember => ({ id: 1, name: 'Ayşe', role: 'kasiyer', ...patch });
const labels = (...args: Parameters<typeof visibleEntries>) => visibleEntries(...args).map((e) => e.label);

describe('navigation entries', () => {
  it.each([
    ['tezgah', ['Yeni Sipariş', 'Ürünler', 'Stok', 'Personel', 'Bedelsiz', 'Cari', 'Gider', 'Sıra', 'Gün', 'Rapor', 'Ayarlar']],
    ['masa', ['Masalar', 'Mutfak', 'Ürünler', 'Stok', 'Personel', 'Bedelsiz', 'Cari', 'Gider', 'Sıra', 'Gün', 'Rapor', 'Ayarlar']],
  ] as const)('in mode %s, in the order of the rail', (mode, expected) => {
    expect(labels(mode, caps(), null)).toEqual(expected);
  });

  const REPORTS = ['Gider', 'Gün', 'Rapor'];
  it.each([
    ['cap_stock off hides Stok', caps({ cap_stock: false }), null, ['Stok'], []],
    ['cap_discount off hides Personel and Bedelsiz', caps({ cap_discount: false }), null, ['Personel', 'Bedelsiz'], []],
    ['cap_reports off hides the reports', caps({ cap_reports: false }), null, REPORTS, []],
    ['a cashier barred from reports', caps(), cashier({ can_reports: false }), REPORTS, []],
    ['a cashier with reports unset sees them', caps(), cashier({ can_reports: null }), [], REPORTS],
    ['nobody logged in sees them', caps(), null, [], REPORTS],
    ['cap_reports off wins over an allowed cashier', caps({ cap_reports: false }), cashier({ can_reports: true }), REPORTS, []],
  ])('%s', (_what, flags, who, hidden, shown) => {
    const visible = labels('tezgah', flags, who);
    for (const label of hidden) expect(visible).not.toContain(label);
    for (const label of shown) expect(visible).toContain(label);
    expect(visible).toHaveLength(11 - hidden.length);
  });

  const entry = (label: string) => NAV_ENTRIES.find((e) => e.label === label)!;
  it.each([
    ['Yeni Sipariş', '/pos', true],
    ['Yeni Sipariş', '/pos/masalar', false],
    ['Yeni Sipariş', '/pos/12', false],
    ['Stok', '/pos/stok', true],
    ['Stok', '/pos/stok/sayim', true],
    ['Masalar', '/pos/masalar', true],
    ['Ayarlar', '/pos/rapor', false],
  ])('%s is active on %s: %s', (label, path, active) => {
    expect(isActiveEntry(entry(label), path)).toBe(active);
  });
});

describe('rail and header texts', () => {
  it.each([
    [0, null],
    [-3, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [120, '99+'],
  ])('low-stock count %d shows %s', (count, text) => {
    expect(lowStockBadge(count)).toBe(text);
  });

  it.each([
    ['  Kebapçı Halil  ', 'kitchen', 'Kebapçı Halil'],
    ['   ', 'kitchen', 'Mutfak'],
    [null, 'cashier', 'Kasa / Tezgah'],
    [undefined, 'bar-2', 'bar-2'],
    [null, null, 'Cihaz'],
    ['', '', 'Cihaz'],
  ])('device label of name %j and target %j is %s', (name, target, label) => {
    expect(deviceLabel(name, target)).toBe(label);
  });

  it.each([
    ['ilker', 'İL'],
    ['ışık', 'IŞ'],
    ['Ayşe Yılmaz', 'AY'],
    ['  çağrı ', 'ÇA'],
    ['Ö', 'Ö'],
    ['', 'OP'],
    [null, 'OP'],
  ])('avatar of %j reads %s', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  it('tooltips name the cashier and role, or the device', () => {
    expect(avatarTitle(cashier({ name: 'Ayşe', role: 'yonetici' }), 'Kasa / Tezgah')).toBe('Ayşe · Yönetici');
    expect(avatarTitle(cashier({ name: '', role: 'kasiyer' }), 'Kasa / Tezgah')).toBe('Operatör · Kasiyer');
    expect(avatarTitle(null, 'Kasa / Tezgah')).toBe('Operatör · Kasa / Tezgah');
    expect(monogramTitle('Cihaz')).toBe('Zelvano Morvika · Cihaz');
  });
});
