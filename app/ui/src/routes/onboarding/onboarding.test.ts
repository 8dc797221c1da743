import { describe, expect, it } from 'vitest';
import { formatCountdown, judgePin, PIN_LENGTH_ERROR, PIN_WEAK_ERROR, pollDelayMs, summaryRows } from './onboarding';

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

describe('judgePin', () => {
  it.each([
    [0, PIN_WEAK_ERROR],
    [1234, PIN_WEAK_ERROR],
    [9876, PIN_WEAK_ERROR],
    [3210, PIN_WEAK_ERROR],
    [5555, PIN_WEAK_ERROR],
    [123, PIN_WEAK_ERROR],
    [12345, PIN_LENGTH_ERROR],
  ])('%i is refused: %s', (typed, error) => expect(judgePin(typed)).toEqual({ error }));

  it.each([
    [7, '0007'],
    [2580, '2580'],
    [1357, '1357'],
    [42.9, '0042'],
  ])('%s is accepted as %s', (typed, pin) => expect(judgePin(typed)).toEqual({ pin }));
});

describe('summaryRows', () => {
  it('names what was done and what was skipped', () => {
    const done = summaryRows({ target: 'kitchen', printerSaved: true, printerLabel: 'Dry-run (test)', mode: 'masa', cashierName: 'Zive' });
    expect(done.map((r) => [r.title, r.done, r.text])).toEqual([
      ['Cihaz bağlantısı', true, 'Zelvano Bağlan ile bağlandı — Hedef: Mutfak'],
      ['Yazıcı', true, 'Dry-run (test)'],
      ['Çalışma modu', true, 'Masa (adisyon akışı)'],
      ['Kasiyer PIN', true, 'Zive (yönetici) eklendi — PIN modu aktif'],
    ]);
    const skipped = summaryRows({ target: null, printerSaved: false, printerLabel: null, mode: null, cashierName: null });
    expect(skipped.map((r) => [r.done, r.text])).toEqual([
      [true, 'Bağlandı'],
      [false, 'Atlandı — Ayarlar → Yazıcı'],
      [false, 'Atlandı — varsayılan: Tezgah / Sıra'],
      [false, 'Atlandı — Ayarlar → Kasiyerler'],
    ]);
    expect(summaryRows({ target: 'cashier', printerSaved: true, printerLabel: null, mode: 'tezgah', cashierName: null }).map((r) => r.text)).toEqual([
      'Zelvano Bağlan ile bağlandı — Hedef: Kasa / Tezgah',
      'Yapılandırıldı',
      'Tezgah / Sıra',
      'Atlandı — Ayarlar → Kasiyerler',
    ]);
  });
});
