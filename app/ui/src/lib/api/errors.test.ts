import { describe, expect, it } from 'vitest';
import { foldTr } from '$lib/text';
import {
  CODE_SENTENCES,
  errorText,
  friendlyError,
  isCreditLimitError,
  isOpenTableSessions,
  isPinLocked,
  isPrintFailedOrderSaved,
  isRestoreBlocked,
  isWrongPin,
  lockLength,
  needsManagerApproval,
  needsVarianceApproval,
  parsePosError,
  pinLockSentence,
} from './errors';

describe('foldTr', () => {
  it.each([
    ['YÖNETİCİ ONAYI', 'yonetici onayi'],
    ['IĞDIR', 'igdir'],
    ['İstanbul', 'istanbul'],
    ['Çağrılamadı', 'cagrilamadi'],
    ['şüpheli ÖDÜNÇ', 'supheli odunc'],
    ['i\u0307yi ı\u0307', 'iyi i'],
    ['plain ascii 123', 'plain ascii 123'],
  ])('%s → %s', (input, folded) => {
    expect(foldTr(input)).toBe(folded);
  });
});

describe('errorText', () => {
  it.each([
    ['a text', 'a text'],
    [new Error('from an error'), 'from an error'],
    [{ message: 'from an object' }, 'from an object'],
    [{ message: 42 }, '[object Object]'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
  ])('%o', (err, text) => {
    expect(errorText(err)).toBe(text);
  });
});

describe('parsePosError', () => {
  it.each([
    ['POS_ERR:DAY_CLOSED:Gün kapalı', { code: 'DAY_CLOSED', message: 'Gün kapalı' }],
    ['POS_ERR:WRONG_PIN|yanlış', { code: 'WRONG_PIN', message: 'yanlış' }],
    ['  POS_ERR:DAY_CLOSED:  ', { code: 'DAY_CLOSED', message: '' }],
    ['POS_ERR:X_1:first\nsecond line ', { code: 'X_1', message: 'first\nsecond line' }],
    ['POS_ERR:RESTORE_BLOCKED:a: b: c', { code: 'RESTORE_BLOCKED', message: 'a: b: c' }],
    [new Error('POS_ERR:LOGIN_REQUIRED:Önce giriş'), { code: 'LOGIN_REQUIRED', message: 'Önce giriş' }],
  ])('%j', (text, parsed) => {
    expect(parsePosError(text)).toEqual(parsed);
  });

  it.each(['POS_ERR:wrong_pin:x', 'POS_ERR:DAY_CLOSED', 'POS_ERR::x', 'prefix POS_ERR:DAY_CLOSED:x', 'Gün kapalı'])(
    '%j is uncoded',
    (text) => {
      expect(parsePosError(text)).toBeNull();
    },
  );
});

describe('classifiers', () => {
  const classifiers = {
    needsManagerApproval,
    isWrongPin,
    isPinLocked,
    isCreditLimitError,
    needsVarianceApproval,
    isRestoreBlocked,
    isOpenTableSessions,
    isPrintFailedOrderSaved,
  };
  type Name = keyof typeof classifiers;
  const all = Object.keys(classifiers) as Name[];

  // Each text and the classifiers that must say yes to it; every other one must say no.
  const cases: [string, Name[]][] = [
    ['POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli', ['needsManagerApproval', 'needsVarianceApproval']],
    ['POS_ERR:COMP_LIMIT_EXCEEDED:ikram limiti', ['needsManagerApproval']],
    ['POS_ERR:DISCOUNT_LIMIT_EXCEEDED:indirim', ['needsManagerApproval']],
    ['POS_ERR:ACCOUNT_CREDIT_LIMIT:limit', ['needsManagerApproval', 'isCreditLimitError']],
    ['POS_ERR:CREDIT_LIMIT_EXCEEDED:limit', ['needsManagerApproval', 'isCreditLimitError']],
    ["POS_ERR:WRONG_PIN:yönetici PIN'i hatalı", ['isWrongPin']],
    ['POS_ERR:PIN_THROTTLED:PIN hatalı, kilitlendi', ['isPinLocked']],
    ['çok fazla hatalı deneme — 60 sn bekleyin', ['isPinLocked']],
    // The pairing's own limit at the cloud is no PIN lock.
    ['çok fazla deneme — biraz bekleyip tekrar deneyin', []],
    ['PIN hatalı. Tekrar deneyin.', ['isWrongPin']],
    ['POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 3 kayıt', ['isRestoreBlocked']],
    ['POS_ERR:OPEN_TABLE_SESSIONS:açık masa adisyonu var', ['isOpenTableSessions']],
    ['POS_ERR:PRINT_FAILED_ORDER_SAVED:kaydedildi', ['isPrintFailedOrderSaved']],
    // A coded text with another code never falls back to its phrases.
    ['POS_ERR:DAY_CLOSED:yönetici onayı gerekli, kredi limiti, kaydedildi', []],
    ['Bu işlem için YÖNETİCİ ONAYI GEREKLİ', ['needsManagerApproval', 'needsVarianceApproval']],
    ['Yönetici PIN girin', ['needsManagerApproval']],
    ['Müşteri kredi limiti aşıldı', ['needsManagerApproval', 'isCreditLimitError']],
    ['Kasa farkı için gerekçe yazın', ['needsVarianceApproval']],
    ['Geri yükleme reddedildi', ['isRestoreBlocked']],
    ['Günü kapatmadan önce açık masa adisyonu kapatın', ['isOpenTableSessions']],
    ['Sipariş kaydedildi', ['isPrintFailedOrderSaved']],
    ['connection refused', []],
  ];

  it.each(cases)('%s', (text, yes) => {
    for (const name of all) expect([name, classifiers[name](text)]).toEqual([name, yes.includes(name)]);
  });
});

describe('a PIN lock as staff read it', () => {
  it.each([
    [30, '30 sn'],
    [60, '1 dk'],
    [960, '16 dk'],
    [1800, '30 dk'],
    [90, '1 dk 30 sn'],
  ])('%d s is %s', (seconds, text) => {
    expect(lockLength(seconds)).toBe(text);
  });

  it.each([
    [
      'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi',
      'Çok fazla hatalı deneme — PIN girişi 30 sn kilitlendi. Süre dolunca tekrar deneyin.',
    ],
    [
      'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 120 sn kilitlendi',
      'Çok fazla hatalı deneme — PIN girişi 2 dk kilitlendi. Süre dolunca tekrar deneyin.',
    ],
    [
      'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 1800 sn bekleyin',
      'Çok fazla hatalı deneme — PIN girişi kilitli (kilit 30 dk sürer). Süre dolunca tekrar deneyin.',
    ],
    // Without a length the fixed sentence stands; another code or an uncoded text is no lock.
    ['POS_ERR:PIN_THROTTLED:çok fazla deneme', null],
    ["POS_ERR:WRONG_PIN:yönetici PIN'i hatalı", null],
    ['çok fazla hatalı deneme — 30 sn kilitlendi', null],
  ])('%j', (text, sentence) => {
    expect(pinLockSentence(text)).toBe(sentence);
  });

  it.each([
    [
      'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 60 sn kilitlendi',
      'Çok fazla hatalı deneme — PIN girişi 1 dk kilitlendi. Süre dolunca tekrar deneyin.',
    ],
    ['POS_ERR:PIN_THROTTLED:çok fazla deneme', CODE_SENTENCES.PIN_THROTTLED],
  ])('friendlyError says how long the lock lasts when told: %j', (text, sentence) => {
    expect(friendlyError(text)).toBe(sentence);
  });
});

describe('friendlyError', () => {
  const sentence = (phrase: string) => friendlyError(phrase);
  const NETWORK =
    'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin — kayıtlar cihazda güvende, bağlantı gelince otomatik gönderilir.';

  it.each(Object.entries(CODE_SENTENCES))('code %s gives its fixed sentence', (code, text) => {
    expect(friendlyError(`POS_ERR:${code}:whatever the system said`)).toBe(text);
  });

  it.each([
    ['POS_ERR:DAY_CLOSED:', CODE_SENTENCES.DAY_CLOSED],
    ['POS_ERR:WRONG_PIN|yanlış PIN', CODE_SENTENCES.WRONG_PIN],
    ['POS_ERR:SOMETHING_ELSE: Kendi mesajı ', 'Kendi mesajı'],
    ['POS_ERR:SOMETHING_ELSE:', 'Beklenmeyen bir hata oluştu.'],
    ['   ', 'Beklenmeyen bir hata oluştu.'],
    ['', 'Beklenmeyen bir hata oluştu.'],
    // Lower-case code: not coded, judged as plain text.
    ['POS_ERR:day_closed:Gün açık değil', 'Gün açık değil. Önce Gün ekranından günü açın.'],
  ])('%j', (text, expected) => {
    expect(friendlyError(text)).toBe(expected);
  });

  it.each([
    ['Adisyon kapatildi ancak yazici hatasi: timeout', 'Kayıt alındı ancak fiş basılamadı.'],
    ['Sipariş kaydedildi ancak yazıcı hatası', 'Kayıt alındı ancak fiş basılamadı.'],
    ['USB yazıcı açılamadı', 'Yazıcıya ulaşılamıyor.'],
    ['senkron yetki hatasi (401)', 'Cihaz yetkisi geçersiz görünüyor.'],
    ['HTTP 401 Unauthorized', 'Cihaz yetkisi geçersiz görünüyor.'],
    ['device/authorize çağrılamadı: dns error', 'Sunucuya ulaşılamadı.'],
    ['Açık gün yok', 'Gün açık değil.'],
    ['aktif cihaz-giriş oturumu yok', 'Bağlantı denemesi zaman aşımına uğradı.'],
    ['çok fazla deneme — biraz bekleyip tekrar deneyin', 'Bağlantı denemesi zaman aşımına uğradı.'],
    ['sunucu adresi boş', 'Sunucuya bağlanılamadı.'],
    ['pos db acilamadi: disk I/O', 'Yerel veritabanı hatası oluştu.'],
    ['database is locked', 'Yerel veritabanı hatası oluştu.'],
    ['config json parse: expected value', 'Yapılandırma dosyası okunamadı.'],
  ])('phrase group: %j', (text, start) => {
    expect(sentence(text).startsWith(start)).toBe(true);
  });

  it.each([
    'sunucu zamanında yanıt vermedi (zaman aşımı)',
    'device/token çağrılamadı: sunucu bağlantıyı reddetti (sunucu kapalı olabilir)',
    'Sadakat sunucusuna ulaşılamadı: sunucunun adı çözülemedi (DNS) — internet bağlantısını kontrol edin',
    'sunucuyla güvenli bağlantı (TLS) kurulamadı',
    'sunucunun güvenlik sertifikası doğrulanamadı',
    'sunucuyla iletişim kurulamadı (ağ hatası)',
  ])('the system\'s own words for an unanswered request: %j', (text) => {
    expect(friendlyError(text)).toBe(NETWORK);
  });

  it('takes the printer group before the network group', () => {
    expect(friendlyError('yazıcı bağlanamadı: connection refused')).toBe(CODE_SENTENCES.PRINTER_UNREACHABLE);
    expect(friendlyError('connection refused')).toBe(NETWORK);
  });

  it('shows a short plain text unchanged', () => {
    expect(friendlyError('Masa bulunamadı')).toBe('Masa bulunamadı');
    expect(friendlyError('x'.repeat(140))).toBe('x'.repeat(140));
  });

  it('wraps and cuts a long text at 140 characters', () => {
    const text = 'ş'.repeat(141);
    expect(friendlyError(text)).toBe(`Beklenmeyen bir hata oluştu. (${'ş'.repeat(140)}…)`);
  });

  it.each([
    'Error(Io)',
    'os error 2',
    "thread 'main' panicked at",
    'backtrace follows',
    'std::runtime_error',
    'HTTP 500 from server',
    'invoke failed',
    'value was null',
    'undefined is not a function',
    'Stack overflow',
    'curl: (7) failed',
    'OpenSSL SSL_connect: SSL_ERROR_SYSCALL',
  ])('wraps a technical text: %j', (text) => {
    expect(friendlyError(text)).toBe(`Beklenmeyen bir hata oluştu. (${text})`);
  });
});
