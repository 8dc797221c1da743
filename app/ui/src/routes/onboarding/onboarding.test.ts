import { describe, expect, it } from 'vitest';
import {
  formatCountdown,
  keyStorePlace,
  pairedText,
  pollDelayMs,
  rememberDeviceName,
  rememberedDeviceName,
  summaryRows,
  wizardSteps,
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
    const done = summaryRows({ target: 'kitchen', printerSaved: true, printerLabel: 'USB 0483:5743', mode: 'masa', cashierName: 'Zive', cashiersFound: null });
    expect(done.map((r) => [r.title, r.done, r.text])).toEqual([
      ['Cihaz bağlantısı', true, 'Zelvano Bağlan ile bağlandı — Hedef: Mutfak'],
      ['Yazıcı', true, 'USB 0483:5743'],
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

describe('what the summary says was saved', () => {
  const base = { target: 'kitchen', printerSaved: false, printerLabel: null, mode: null, cashierName: null, cashiersFound: null };
  it.each([
    ['a dry run saved prints nothing', { printerSaved: true, printerDryRun: true, printerLabel: 'Dry-run (test)' }, false, 'Dry-run (test) — fiş basılmaz · Ayarlar → Yazıcı'],
    ['a dry run gone on with prints nothing', { printerKept: true, printerDryRun: true, printerLabel: 'Dry-run (test)' }, false, 'Dry-run (test) — fiş basılmaz · Ayarlar → Yazıcı'],
    ['the printer the till had', { printerKept: true, printerDryRun: false, printerLabel: 'Network 192.168.1.50:9100' }, true, 'Network 192.168.1.50:9100 — mevcut ayar korundu'],
    ['a printer saved here', { printerSaved: true, printerKept: false, printerDryRun: false, printerLabel: 'Network 192.168.1.50:9100' }, true, 'Network 192.168.1.50:9100'],
    ['no printer', {}, false, 'Atlandı — Ayarlar → Yazıcı'],
  ])('%s', (_, printer, done, text) => {
    expect(summaryRows({ ...base, ...printer })[1]).toEqual({ title: 'Yazıcı', done, text });
  });

  it.each([
    [null, null, false, 'Atlandı — varsayılan: Tezgah / Sıra'],
    [null, 'tezgah', false, 'Atlandı — varsayılan: Tezgah / Sıra'],
    [null, 'masa', false, 'Atlandı — kayıtlı: Masa (adisyon akışı)'],
    ['tezgah', 'masa', true, 'Tezgah / Sıra'],
  ] as const)('mode %s over the stored %s', (mode, modeKept, done, text) => {
    expect(summaryRows({ ...base, mode, modeKept })[2]).toEqual({ title: 'Çalışma modu', done, text });
  });
});

describe('the order of the steps', () => {
  it('asks for the first manager right after the pairing when a recovery waits for one', () => {
    expect(wizardSteps(false)).toEqual(['Bağlan', 'Yazıcı', 'Mod', 'Personel', 'Özet']);
    expect(wizardSteps(true)).toEqual(['Bağlan', 'Personel', 'Yazıcı', 'Mod', 'Özet']);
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
