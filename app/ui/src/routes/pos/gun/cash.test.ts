import { describe, expect, it } from 'vitest';
import {
  closedDayLabel,
  correctionDone,
  correctionRequest,
  crossRefundDone,
  crossRefundRequest,
  drawerPaidExpenses,
  fiscalCardShown,
  fiscalLine,
  fiscalTitle,
  movementEntry,
  movementReasonLabel,
  noSaleReasonLabel,
  offersCrossDay,
  reasonForKind,
  signedMovement,
  warnsOfDoubleCount,
  type CorrectionForm,
  type CrossRefundForm,
  type MovementKind,
} from './cash';

describe('the entry form', () => {
  it.each([
    ['paid_in', 'diger', 'diger'],
    ['paid_in', 'tedarikci_odeme', 'kasa_takviye'],
    ['paid_out', 'kasa_takviye', 'tedarikci_odeme'],
    ['paid_out', 'gider_fatura', 'gider_fatura'],
  ] as [MovementKind, string, string][])('switching to %s with %s keeps a valid reason: %s', (kind, reason, kept) => {
    expect(reasonForKind(kind, reason)).toBe(kept);
  });

  const paid = drawerPaidExpenses([
    { from_drawer: true, amount_cents: 12050 },
    { from_drawer: false, amount_cents: 99999 },
    { from_drawer: true, amount_cents: 2000 },
  ]);

  it('counts only the expenses paid from the drawer', () => {
    expect(paid).toEqual({ count: 2, sum: 140.5 });
    expect(drawerPaidExpenses(null)).toEqual({ count: 0, sum: 0 });
  });

  it.each([
    ['paid_out', 'gider_fatura', true],
    ['paid_out', 'tedarikci_odeme', true],
    ['paid_out', 'personel_avans', false],
    ['paid_in', 'diger', false],
  ] as [MovementKind, string, boolean][])('the double-count warning for %s %s: %s', (kind, reason, shown) => {
    expect(warnsOfDoubleCount(kind, reason, paid)).toBe(shown);
    expect(warnsOfDoubleCount(kind, reason, { count: 0, sum: 0 })).toBe(false);
  });

  it('an entry carries the trimmed note or none', () => {
    expect(movementEntry('paid_out', 150, 'diger', '  çay ocağı ')).toEqual({ kind: 'paid_out', amount: 150, reason: 'diger', note: 'çay ocağı' });
    expect(movementEntry('paid_in', 20, 'kasa_takviye', '   ').note).toBeNull();
  });
});

describe('the movement list', () => {
  it.each([
    ['tedarikci_odeme', 'Tedarikçi ödemesi'],
    ['kasa_takviye', 'Kasa takviyesi (bozuk para)'],
    ['cross_day_refund', 'Geçmiş gün iadesi (nakit)'],
    ['tip_distribution', 'Bahşiş dağıtımı (kasadan)'],
    ['xyz', 'xyz'],
  ])('%s is labelled %s', (reason, label) => {
    expect(movementReasonLabel(reason)).toBe(label);
  });

  it('signs the amount by direction', () => {
    expect(signedMovement({ kind: 'paid_out', amount: 150 })).toBe('−150,00 ₺');
    expect(signedMovement({ kind: 'paid_in', amount: 1250.5 })).toBe('+1.250,50 ₺');
  });

  it('translates the four no-sale reasons and shows others as they are', () => {
    expect(noSaleReasonLabel('kontrol')).toBe('Kontrol / sayım');
    expect(noSaleReasonLabel('yanlis_giris')).toBe('yanlis_giris');
  });
});

describe('cross-day corrections', () => {
  const correction: CorrectionForm = { dayId: 4, direction: 'fazla', amountText: '25', note: '  sayım hatası ', pin: '' };

  it.each([
    [{}, { ok: true, value: { refDayId: 4, amountSigned: 25, note: 'sayım hatası', approverPin: null } }],
    [{ direction: 'eksik', amountText: '25', pin: ' 0420 ' }, { ok: true, value: { refDayId: 4, amountSigned: -25, note: 'sayım hatası', approverPin: '0420' } }],
    [{ amountText: '1.250,5' }, { ok: true, value: { refDayId: 4, amountSigned: 1250.5, note: 'sayım hatası', approverPin: null } }],
    [{ dayId: null, amountText: 'x' }, { ok: false, error: 'Düzeltilecek kapalı günü seçin.' }],
    [{ amountText: '0' }, { ok: false, error: 'Geçerli bir tutar girin.' }],
    [{ amountText: 'abc' }, { ok: false, error: 'Geçerli bir tutar girin.' }],
  ] as [Partial<CorrectionForm>, unknown][])('%j', (patch, result) => {
    expect(correctionRequest({ ...correction, ...patch })).toEqual(result);
  });

  const refund: CrossRefundForm = { dayId: 4, itemName: ' Köfte ', amountText: '180,00', isCash: true, isTip: false, note: '', pin: '' };

  it.each([
    [{}, { ok: true, value: { refDayId: 4, itemName: 'Köfte', amount: 180, isCash: true, note: null, approverPin: null, isTip: false } }],
    [{ isCash: false, isTip: true }, { ok: true, value: { refDayId: 4, itemName: 'Köfte', amount: 180, isCash: false, note: null, approverPin: null, isTip: true } }],
    [{ dayId: null }, { ok: false, error: 'İade edilecek kapalı günü seçin.' }],
    [{ itemName: '  ' }, { ok: false, error: 'İade kalemi adını girin.' }],
    [{ amountText: '-5' }, { ok: false, error: 'Geçerli bir tutar girin.' }],
  ] as [Partial<CrossRefundForm>, unknown][])('refund %j', (patch, result) => {
    expect(crossRefundRequest({ ...refund, ...patch })).toEqual(result);
  });

  it('tells what was written', () => {
    expect(correctionDone('fazla', 25)).toBe('Kasa düzeltmesi bugüne yazıldı (+25,00 ₺).');
    expect(correctionDone('eksik', -25)).toBe('Kasa düzeltmesi bugüne yazıldı (−25,00 ₺).');
    expect(crossRefundDone(180, true)).toBe('Cross-gün iade bugüne yazıldı (180,00 ₺ nakit).');
    expect(crossRefundDone(180, false)).toBe('Cross-gün iade bugüne yazıldı (180,00 ₺ kart).');
  });

  it('offers the buttons only with an open day on screen, a closed day and reports', () => {
    expect(offersCrossDay(true, false, 1, true)).toBe(true);
    expect([offersCrossDay(false, false, 1, true), offersCrossDay(true, true, 1, true), offersCrossDay(true, false, 0, true), offersCrossDay(true, false, 1, false)]).toEqual([
      false,
      false,
      false,
      false,
    ]);
  });

  it('labels a closed day by its Z and its closing time, else its opening', () => {
    const opened = '2026-03-13T06:00:00Z';
    expect(closedDayLabel({ z_no: 3, opened_at: opened, closed_at: '2026-03-13T20:15:00Z' })).toBe('Z-3 · 13.03.2026 23:15');
    expect(closedDayLabel({ z_no: 3, opened_at: opened, closed_at: null })).toBe('Z-3 · 13.03.2026 09:00');
  });
});

describe('the fiscal card', () => {
  it.each([
    [null, false],
    [{ mode: 'off', pending: 0, exported: 4, skipped: 2 }, false],
    [{ mode: 'off', pending: 3, exported: 0, skipped: 0 }, true],
    [{ mode: 'file', pending: 0, exported: 9, skipped: 0 }, true],
  ])('%j shown: %s', (counts, shown) => {
    expect(fiscalCardShown(counts)).toBe(shown);
  });

  it('names the mode and the counts', () => {
    const counts = { mode: 'file', pending: 3, exported: 12, skipped: 1 };
    expect(fiscalTitle(counts)).toBe('Mali Entegrasyon · Dosya (JSONL)');
    expect(fiscalTitle({ ...counts, mode: 'off' })).toBe('Mali Entegrasyon · Kapalı');
    expect(fiscalLine(counts)).toBe('3 bekleyen · 12 aktarılan · 1 atlanan');
  });
});
