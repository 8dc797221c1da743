import { describe, expect, it } from 'vitest';
import { formatCountdown, pollDelayMs, summaryRows } from './onboarding';

describe('pairing timers', () => {
  it.each([
    [1, 2000],
    [2, 2000],
    [3, 3000],
    [5, 5000],
    [null, 2000],
  ])('interval %s polls every %i ms', (interval, ms) => expect(pollDelayMs(interval)).toBe(ms));

  it.each([
    [600, '10:00'],
    [65, '1:05'],
    [9, '0:09'],
    [0, '0:00'],
    [null, '—'],
  ])('%s seconds left read %s', (left, text) => expect(formatCountdown(left)).toBe(text));
});

describe('summaryRows', () => {
  it('names what was done and what was skipped', () => {
    const done = summaryRows({ target: 'kitchen', printerSaved: true, printerLabel: 'Dry-run (test)', mode: 'masa', cashierName: 'Zive', cashiersFound: null });
    expect(done.map((r) => [r.title, r.done, r.text])).toEqual([
      ['Cihaz bağlantısı', true, 'Zelvano Bağlan ile bağlandı — Hedef: Mutfak'],
      ['Yazıcı', true, 'Dry-run (test)'],
      ['Çalışma modu', true, 'Masa (adisyon akışı)'],
      ['Kasiyer PIN', true, 'Zive (yönetici) eklendi — PIN modu aktif'],
    ]);
    const skipped = summaryRows({ target: null, printerSaved: false, printerLabel: null, mode: null, cashierName: null, cashiersFound: null });
    expect(skipped.map((r) => [r.done, r.text])).toEqual([
      [true, 'Bağlandı'],
      [false, 'Atlandı — Ayarlar → Yazıcı'],
      [false, 'Atlandı — varsayılan: Tezgah / Sıra'],
      [false, 'Atlandı — Ayarlar → Kasiyerler'],
    ]);
    expect(summaryRows({ target: 'cashier', printerSaved: true, printerLabel: null, mode: 'tezgah', cashierName: null, cashiersFound: null }).map((r) => r.text)).toEqual([
      'Zelvano Bağlan ile bağlandı — Hedef: Kasa / Tezgah',
      'Yapılandırıldı',
      'Tezgah / Sıra',
      'Atlandı — Ayarlar → Kasiyerler',
    ]);
    // A device that had cashiers already keeps its PIN mode: the summary says so, not "Atlandı".
    const kept = summaryRows({ target: 'kitchen', printerSaved: true, printerLabel: 'Network 192.168.1.50:9100', mode: 'masa', cashierName: null, cashiersFound: 2 });
    expect(kept.map((r) => [r.title, r.done, r.text]).slice(1)).toEqual([
      ['Yazıcı', true, 'Network 192.168.1.50:9100'],
      ['Çalışma modu', true, 'Masa (adisyon akışı)'],
      ['Kasiyer PIN', true, '2 kasiyer tanımlı — PIN modu aktif'],
    ]);
  });
});
