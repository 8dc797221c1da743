import { describe, expect, it } from 'vitest';
import {
  formatCountdown,
  keyStorePlace,
  pairedText,
  pollDelayMs,
  rememberDeviceName,
  rememberedDeviceName,
  summaryRows,
  wizardTitle,
  type KeyStorePlace,
} from './onboarding';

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

describe('pairing again', () => {
  it('is titled as such', () => {
    expect(wizardTitle(false)).toBe('İlk kurulum');
    expect(wizardTitle(true)).toBe('Yeniden eşleştirme');
  });

  it('offers the name given last time, and forgets a name cleared', () => {
    const stored = new Map<string, string>();
    const storage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
      removeItem: (k: string) => void stored.delete(k),
    };
    expect(rememberedDeviceName(storage)).toBe('');
    rememberDeviceName('Tezgah 01', storage);
    expect(rememberedDeviceName(storage)).toBe('Tezgah 01');
    rememberDeviceName('', storage);
    expect(rememberedDeviceName(storage)).toBe('');
    const refusing = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
      removeItem: () => {},
    };
    expect(() => rememberDeviceName('Kasa', refusing)).not.toThrow();
    expect(rememberedDeviceName(refusing)).toBe('');
  });
});

describe('where the device key went', () => {
  it.each([
    ['keyring', 'Bağlandı: kitchen. Cihaz anahtarı işletim sisteminin anahtarlığına (keyring) kaydedildi.'],
    ['file', 'Bağlandı: kitchen. Anahtarlık kullanılamadığı için cihaz anahtarı bu makineye bağlı, şifreli bir dosyada saklandı.'],
    ['nowhere', 'Bağlandı: kitchen. Cihaz anahtarı kaydedilemedi: program yeniden başlarsa cihazı yeniden eşleştirmeniz gerekir.'],
    [undefined, 'Bağlandı: kitchen.'],
    ['keychain', 'Bağlandı: kitchen.'],
  ])('the answer %j says %j', (answer, text) => expect(pairedText('kitchen', keyStorePlace(answer))).toBe(text));

  it('the summary names it beside the target', () => {
    const row = (keyPlace: KeyStorePlace | null) =>
      summaryRows({ target: 'kitchen', keyPlace, printerSaved: false, printerLabel: null, mode: null, cashierName: null, cashiersFound: null })[0].text;
    expect(row('keyring')).toBe('Zelvano Bağlan ile bağlandı — Hedef: Mutfak · cihaz anahtarı anahtarlıkta (keyring)');
    expect(row('file')).toBe('Zelvano Bağlan ile bağlandı — Hedef: Mutfak · cihaz anahtarı bu makineye bağlı şifreli dosyada');
    expect(row(null)).toBe('Zelvano Bağlan ile bağlandı — Hedef: Mutfak');
  });
});
