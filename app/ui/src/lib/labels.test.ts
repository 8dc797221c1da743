import { describe, expect, it } from 'vitest';
import { agentStateLabel, timeAgo } from './api/agent-labels';
import { chipColors, contrastRatio, luminance } from './chip-colors';
import {
  CASH_IN_REASONS,
  CASH_OUT_REASONS,
  COMP_REASONS,
  MEAL_CARD_PROVIDERS,
  mealCardLabel,
  paymentMethodLabel,
  queueStatusLabel,
  roleLabel,
  STOCK_ADJUST_REASONS,
  SYSTEM_CASH_OUT_KINDS,
  tableStatusLabel,
  VOID_REASONS,
} from './labels';

describe('reason tables', () => {
  it.each([
    ['VOID_REASONS', VOID_REASONS],
    ['COMP_REASONS', COMP_REASONS],
    ['CASH_OUT_REASONS', CASH_OUT_REASONS],
    ['SYSTEM_CASH_OUT_KINDS', SYSTEM_CASH_OUT_KINDS],
    ['CASH_IN_REASONS', CASH_IN_REASONS],
    ['STOCK_ADJUST_REASONS', STOCK_ADJUST_REASONS],
    ['MEAL_CARD_PROVIDERS', MEAL_CARD_PROVIDERS],
  ])('%s has unique ASCII keys and labels', (_name, table) => {
    expect(new Set(table.map((e) => e.key)).size).toBe(table.length);
    for (const { key, label } of table) {
      expect(key).toMatch(/^[a-z_]+$/);
      expect(label.trim()).toBe(label);
      expect(label.length).toBeGreaterThan(0);
    }
  });

  it('offers system cash-out kinds nowhere staff choose a reason', () => {
    const offered = new Set(CASH_OUT_REASONS.map((e) => e.key));
    expect(SYSTEM_CASH_OUT_KINDS.some((e) => offered.has(e.key))).toBe(false);
  });
});

describe('labels', () => {
  it.each([
    ['kart', 'Kart'],
    ['parcali', 'Parçalı'],
    ['meal_card', 'Yemek Kartı'],
    ['account', 'Cari (Veresiye)'],
    ['nakit', 'Nakit'],
    ['online', 'Nakit'],
    [null, 'Nakit'],
  ])('paymentMethodLabel(%j) → %s', (method, label) => {
    expect(paymentMethodLabel(method)).toBe(label);
  });

  it.each([
    ['pluxee', 'Sodexo/Pluxee'],
    ['paye', 'Paye'],
    ['ticket', 'Yemek Kartı'],
    [null, 'Yemek Kartı'],
  ])('mealCardLabel(%j) → %s', (provider, label) => {
    expect(mealCardLabel(provider)).toBe(label);
  });

  it('labels roles, table and queue states', () => {
    expect([roleLabel('yonetici'), roleLabel('kasiyer'), roleLabel(undefined)]).toEqual(['Yönetici', 'Kasiyer', 'Kasiyer']);
    expect(['available', 'occupied', 'paying', 'closed'].map(tableStatusLabel)).toEqual(['Boş', 'Dolu', 'Ödeniyor', 'Kapalı']);
    expect(['beklemede', 'hazir', 'teslim'].map(queueStatusLabel)).toEqual(['Beklemede', 'Hazır', 'Teslim']);
  });
});

describe('agent labels', () => {
  it.each([
    [{ state: { state: 'running' } }, 'Çalışıyor'],
    [{ state: { state: 'paused' } }, 'Duraklatıldı'],
    ['starting', 'Başlatılıyor'],
    ['stopped', 'Durdu'],
    ['error', 'Hata'],
    [null, '-'],
  ])('agentStateLabel(%j) → %s', (status, label) => {
    expect(agentStateLabel(status)).toBe(label);
  });

  const now = Date.parse('2025-03-01T12:00:00Z');
  it.each([
    ['', '-'],
    [null, '-'],
    ['2025-03-01T11:59:55Z', '5sn önce'],
    ['2025-03-01T12:00:30Z', '0sn önce'],
    ['2025-03-01T11:59:00Z', '1dk önce'],
    ['2025-03-01T11:00:01Z', '59dk önce'],
    ['2025-03-01T11:00:00Z', '1sa önce'],
    ['2025-02-28T12:00:01Z', '23sa önce'],
    ['2025-02-27T11:00:00Z', '2gün önce'],
  ])('timeAgo(%j) → %s', (timestamp, text) => {
    expect(timeAgo(timestamp, now)).toBe(text);
  });
});

describe('chipColors', () => {
  const hexLuminance = (hex: string) =>
    luminance([1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number]);
  const contrast = ({ bg, fg }: { bg: string; fg: string }) => contrastRatio(hexLuminance(bg), hexLuminance(fg));

  it.each([
    ['#ffffff', '#ffffff', '#1c1917'],
    ['#000', '#000000', '#ffffff'],
    ['#FFCC00', '#ffcc00', '#1c1917'],
    ['#1e3a8a', '#1e3a8a', '#ffffff'],
  ])('%s reads as it is', (color, bg, fg) => {
    expect(chipColors(color)).toEqual({ bg, fg });
  });

  it.each(['#808080', '#3b82f6', '#ef4444', '#22c55e', '#f59e0b', '#8b5cf6', '#14b8a6', '#999'])(
    'adjusts %s until its text reaches the contrast asked for',
    (color) => {
      for (const min of [4.5, 7]) {
        const chip = chipColors(color, min);
        expect(contrast(chip)).toBeGreaterThanOrEqual(min);
      }
    },
  );

  it('darkens dark colours and lightens light ones', () => {
    // Mid grey: neither text colour reaches 4.5 on it as it is.
    expect(hexLuminance(chipColors('#808080').bg)).toBeLessThan(hexLuminance('#808080'));
    expect(hexLuminance(chipColors('#c0c0c0', 10).bg)).toBeGreaterThan(hexLuminance('#c0c0c0'));
  });

  it.each([null, undefined, '', 'red', '#12345', '#gggggg', '336699'])('%j gives a transparent chip with dark text', (color) => {
    expect(chipColors(color)).toEqual({ bg: 'transparent', fg: '#1c1917' });
  });
});
