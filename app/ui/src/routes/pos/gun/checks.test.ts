import { describe, expect, it } from 'vitest';
import {
  carryDifference,
  carryEndings,
  carryNoteWanted,
  closedCheckTitle,
  offersRefund,
  openChecks,
  orderItemsText,
} from './checks';

describe('open checks at day end', () => {
  it('are the tables holding a check', () => {
    const tables = [
      { id: 1, table_no: '1', open_session_id: 7, open_total: 240.5 },
      { id: 2, table_no: '2', open_session_id: null, open_total: 0 },
      { id: 3, table_no: 'B4', open_session_id: 9 },
    ];
    expect(openChecks(tables)).toEqual([
      { sessionId: 7, tableNo: '1', total: 240.5 },
      { sessionId: 9, tableNo: 'B4', total: 0 },
    ]);
    expect(openChecks(null)).toEqual([]);
  });

  it.each([
    [620, 600, 50, 20, '(opsiyonel)', '(gerekirse)'],
    [560, 600, 50, -40, '(opsiyonel)', '(gerekirse)'],
    [650, 600, 50, 50, '(opsiyonel)', '(gerekirse)'],
    [650.01, 600, 50, 50.01, '(fark eşiği aşıldı — zorunlu)', '(fark eşiği aşıldı — zorunlu)'],
    [500, 600, 0, -100, '(opsiyonel)', '(gerekirse)'],
  ])('counted %d against %d, threshold %d: difference %d, endings %s %s', (counted, expected, threshold, diff, note, pin) => {
    expect(carryDifference(counted, expected)).toBe(diff);
    expect(carryEndings(diff, threshold)).toEqual({ note, pin });
  });

  it.each([
    ['Kasa farkı 20.00 TL — devrederken gerekçe (açıklama) zorunlu', true],
    [new Error('Kasa farkı -40.00 TL — devrederken gerekçe (açıklama) zorunlu'), true],
    ['Kasa farkı 20.00 TL — gerekçe zorunlu', false],
    ['Kasa farkı 80.00 TL eşiği aşıyor — yönetici onayı gerekli', false],
  ])('a carry refused with %s asks for its description: %s', (err, wanted) => {
    expect(carryNoteWanted(err)).toBe(wanted);
  });
});

describe('checks closed today', () => {
  it('are titled by table and label', () => {
    expect(closedCheckTitle({ table_no: '5', table_label: 'Bahçe' })).toBe('Masa 5 · Bahçe');
    expect(closedCheckTitle({ table_no: '5', table_label: null })).toBe('Masa 5');
  });

  it('list the items of an order', () => {
    const order = { local_id: 1, total: 300, items: [{ qty: 2, name_snapshot: 'Adana' }, { qty: 1, name_snapshot: 'Ayran' }] };
    expect(orderItemsText(order)).toBe('2×Adana, 1×Ayran');
  });

  it.each([
    [true, { can_void: null }, true],
    [true, null, true],
    [true, { can_void: false }, false],
    [false, { can_void: true }, false],
  ])('refund offered with cap_void %s and cashier %j: %s', (capVoid, cashier, offered) => {
    expect(offersRefund(capVoid, cashier)).toBe(offered);
  });
});
