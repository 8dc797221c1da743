import { charLength, firstChars, foldTr } from '$lib/text';

export interface PosError {
  code: string;
  message: string;
}

/** The text of a rejected call, whatever shape the rejection took. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

const CODED = /^POS_ERR:([A-Z0-9_]+)[:|]([\s\S]*)$/;

export function parsePosError(err: unknown): PosError | null {
  const match = CODED.exec(errorText(err).trim());
  if (!match) return null;
  return { code: match[1], message: match[2].trim() };
}

function containsAny(folded: string, phrases: readonly string[]): boolean {
  return phrases.some((phrase) => folded.includes(foldTr(phrase)));
}

/** A coded error is judged by its code alone; an uncoded one by the phrases of its folded text. */
function classifier(codes: readonly string[], phrases: readonly string[]) {
  return (err: unknown): boolean => {
    const parsed = parsePosError(err);
    if (parsed) return codes.includes(parsed.code);
    return containsAny(foldTr(errorText(err)), phrases);
  };
}

export const needsManagerApproval = classifier(
  [
    'MANAGER_APPROVAL_REQUIRED',
    'COMP_LIMIT_EXCEEDED',
    'DISCOUNT_LIMIT_EXCEEDED',
    'ACCOUNT_CREDIT_LIMIT',
    'CREDIT_LIMIT_EXCEEDED',
  ],
  ['yonetici onayi gerekli', 'yonetici pin', 'kredi limiti'],
);

/** A manager's PIN that the system refused as wrong: the same field is asked for again. */
export const isWrongPin = classifier(['WRONG_PIN'], ['pin hatali']);

/** PIN entry locked after too many wrong PINs: the field is asked for again, empty, for when the lock ends. */
export const isPinLocked = classifier(['PIN_THROTTLED'], ['cok fazla hatali deneme']);

/** A lock's length as staff read it: "45 sn", "2 dk", "16 dk 30 sn". */
export function lockLength(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  if (minutes === 0) return `${rest} sn`;
  return rest === 0 ? `${minutes} dk` : `${minutes} dk ${rest} sn`;
}

// The system names the length of the lock (not the time still to wait), with "kilitlendi" as it begins and
// "bekleyin" while it runs.
const LOCK_TEXT = /(\d+)\s*sn\s+(kilitlendi|bekleyin)/;

/** What staff read of a PIN lock, with how long it lasts; null for any other text, or a lock that names no length. */
export function pinLockSentence(err: unknown): string | null {
  const parsed = parsePosError(err);
  if (parsed?.code !== 'PIN_THROTTLED') return null;
  const match = LOCK_TEXT.exec(parsed.message);
  if (!match) return null;
  const length = lockLength(Number(match[1]));
  return match[2] === 'kilitlendi'
    ? `Çok fazla hatalı deneme — PIN girişi ${length} kilitlendi. Süre dolunca tekrar deneyin.`
    : `Çok fazla hatalı deneme — PIN girişi kilitli (kilit ${length} sürer). Süre dolunca tekrar deneyin.`;
}

export const isCreditLimitError = classifier(['ACCOUNT_CREDIT_LIMIT', 'CREDIT_LIMIT_EXCEEDED'], ['kredi limiti']);

export const needsVarianceApproval = classifier(['MANAGER_APPROVAL_REQUIRED'], ['kasa farki', 'yonetici onayi', 'gerekce']);

export const isRestoreBlocked = classifier(['RESTORE_BLOCKED'], ['geri yukleme reddedildi']);

export const isOpenTableSessions = classifier(['OPEN_TABLE_SESSIONS'], ['acik masa adisyonu']);

export const isPrintFailedOrderSaved = classifier(['PRINT_FAILED_ORDER_SAVED'], ['kaydedildi']);

export const UNEXPECTED_ERROR = 'Beklenmeyen bir hata oluştu.';

const PRINTER_UNREACHABLE =
  'Yazıcıya ulaşılamıyor. Kablo/güç ve IP adresini kontrol edin; Ayarlar → Yazıcı bölümünden bağlantı testi yapabilirsiniz.';
const DAY_NOT_OPEN = 'Gün açık değil. Önce Gün ekranından günü açın.';

export const CODE_SENTENCES: Readonly<Record<string, string>> = {
  PRINT_FAILED_ORDER_SAVED:
    'Sipariş kaydedildi ancak fiş basılamadı. Siparişi TEKRAR GÖNDERMEYİN (çift kayıt olur) — yazıcı bağlantısını kontrol edin, fişi Sıra ekranından yeniden yazdırın.',
  PRINTER_UNREACHABLE,
  WRONG_PIN: 'PIN hatalı. Tekrar deneyin.',
  PIN_THROTTLED: 'Çok fazla hatalı deneme yapıldı — bir süre bekleyip tekrar deneyin.',
  DAY_CLOSED: DAY_NOT_OPEN,
  LOGIN_REQUIRED: 'Bu işlem için önce kasiyer girişi yapmanız gerekiyor.',
  BUSINESS_CONFLICT:
    'Bu işletmenin numarası başka bir cihazla ÇAKIŞIYOR — satış YAPILAMAZ. Üstteki uyarıdan “Çöz” düğmesine basın ya da teknik destek çağırın.',
};

/** Uncoded texts: the first group with a phrase in the text gives the sentence. Order matters. */
export const PHRASE_GROUPS: readonly { phrases: readonly string[]; sentence: string }[] = [
  {
    phrases: [
      'kaydedildi ancak yazici hatasi',
      'kapatildi ancak yazici hatasi',
      'guncellendi ancak yazici hatasi',
      'kayit edildi ancak yazici hatasi',
    ],
    sentence:
      'Kayıt alındı ancak fiş basılamadı. Kaydı TEKRARLAMAYIN — yazıcı bağlantısını kontrol edip fişi ilgili ekrandan yeniden yazdırın.',
  },
  {
    phrases: [
      'yazici baglanamadi',
      'yazici baglanti timeout',
      'yazici yazma hatasi',
      'yazici yazma timeout',
      'usb yazici acilamadi',
      'usb interface claim',
      'bulk out endpoint',
      'usb yazma hatasi',
      'network yazici icin',
      'bilinmeyen yazici tipi',
    ],
    sentence: PRINTER_UNREACHABLE,
  },
  {
    phrases: ['senkron yetki hatasi', '(401)', 'http 401', 'unauthorized'],
    sentence:
      "Cihaz yetkisi geçersiz görünüyor. Cihazı «Zelvano Morvika'a Bağlan» ile yeniden bağlayın (Ayarlar → Bağlantı).",
  },
  {
    phrases: [
      'senkron baglanti hatasi',
      'çağrılamadı',
      'cagrilamadi',
      'connection refused',
      'timed out',
      'dns error',
      'error sending request',
      'network unreachable',
      // The system's own words for a request that got no answer.
      'sunucu zamanında yanıt vermedi',
      'sunucu bağlantıyı reddetti',
      'sunucuya bağlanılamadı',
      'sunucunun adı çözülemedi',
      'sunucunun ağına erişilemiyor',
      'sunucuyla güvenli bağlantı',
      'sunucunun güvenlik sertifikası',
      'sunucuyla bağlantı koptu',
      'yanıt vermeden bağlantıyı kapattı',
      'sunucuyla iletişim kurulamadı',
    ],
    sentence:
      'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin — kayıtlar cihazda güvende, bağlantı gelince otomatik gönderilir.',
  },
  {
    phrases: ['acik gun yok', 'açık gün yok', 'gün açık değil', 'gun acik degil'],
    sentence: DAY_NOT_OPEN,
  },
  {
    phrases: ['aktif cihaz-giriş oturumu yok', 'cok fazla deneme', 'çok fazla deneme'],
    sentence: 'Bağlantı denemesi zaman aşımına uğradı. Baştan başlayıp yeni kod oluşturun.',
  },
  {
    phrases: ['device/authorize', 'device/token', 'sunucu adresi boş'],
    sentence: 'Sunucuya bağlanılamadı. Sunucu adresini ve internet bağlantınızı kontrol edip tekrar deneyin.',
  },
  {
    phrases: ['pos db acilamadi', 'pos schema kurulamadi', 'sqlite', 'database is locked'],
    sentence:
      "Yerel veritabanı hatası oluştu. Uygulamayı yeniden başlatın; sorun sürerse Ayarlar → Yedekleme'den yedek alın.",
  },
  {
    phrases: ['config okunamadi', 'config yazilamadi', 'config json parse', 'kaynak config'],
    sentence: 'Yapılandırma dosyası okunamadı. Dosyanın geçerli bir config.json olduğundan emin olun.',
  },
];

/**
 * Texts carrying any of these come from the machinery (panics, debug dumps, the HTTP client and its TLS
 * layer, a broken call) and are never shown raw to staff.
 */
export const TECHNICAL_MARKERS: readonly string[] = [
  'error(',
  'os error',
  'panicked',
  'backtrace',
  '::',
  'http ',
  'invoke',
  'null',
  'undefined',
  'stack',
  'curl',
  'openssl',
];

const MAX_RAW_CHARS = 140;

/** The Turkish sentence staff see for a failed call. */
export function friendlyError(err: unknown): string {
  const text = errorText(err).trim();
  const parsed = parsePosError(text);
  if (parsed) {
    const sentence = pinLockSentence(text) ?? CODE_SENTENCES[parsed.code];
    if (sentence) return sentence;
    return parsed.message || UNEXPECTED_ERROR;
  }
  if (!text) return UNEXPECTED_ERROR;

  const folded = foldTr(text);
  for (const group of PHRASE_GROUPS) {
    if (containsAny(folded, group.phrases)) return group.sentence;
  }

  const technical = TECHNICAL_MARKERS.some((marker) => folded.includes(marker));
  if (!technical && charLength(text) <= MAX_RAW_CHARS) return text;

  const shown = charLength(text) > MAX_RAW_CHARS ? `${firstChars(text, MAX_RAW_CHARS)}…` : text;
  return `${UNEXPECTED_ERROR} (${shown})`;
}
