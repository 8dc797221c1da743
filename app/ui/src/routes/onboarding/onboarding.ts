// The set-up wizard's rules: its steps, the pairing's timers and the summary rows.

export const STEPS = ['Bağlan', 'Yazıcı', 'Mod', 'Personel', 'Özet'] as const;
export const STEP_COUNT = STEPS.length;

export const COPY_NOTE_MS = 2000;
export const DONE_DELAY_MS = 300;
/** Poll failures in a row that stay silent; the next one shows its sentence. */
export const SILENT_POLL_FAILURES = 2;

export const EXPIRED_TEXT = 'Kodun süresi doldu. Yeniden başlatın.';
export const DENIED_TEXT = 'Bağlantı reddedildi.';

/** The wizard's title: a device with a configuration is being paired again, not set up. */
export function wizardTitle(repairing: boolean): string {
  return repairing ? 'Yeniden eşleştirme' : 'İlk kurulum';
}

/** Where the pairing put the device key, as the pairing's answer says ("keyStore"). */
export type KeyStorePlace = 'keyring' | 'file' | 'nowhere';

export function keyStorePlace(value: unknown): KeyStorePlace | null {
  return value === 'keyring' || value === 'file' || value === 'nowhere' ? value : null;
}

const KEY_PLACE_SENTENCES: Record<KeyStorePlace, string> = {
  keyring: 'Cihaz anahtarı işletim sisteminin anahtarlığına (keyring) kaydedildi.',
  file: 'Anahtarlık kullanılamadığı için cihaz anahtarı bu makineye bağlı, şifreli bir dosyada saklandı.',
  nowhere: 'Cihaz anahtarı kaydedilemedi: program yeniden başlarsa cihazı yeniden eşleştirmeniz gerekir.',
};

/** The line a granted pairing shows: the target, and where the key went when the answer says so. */
export function pairedText(target: string | null, place: KeyStorePlace | null): string {
  const paired = `Bağlandı: ${target ?? ''}.`;
  return place ? `${paired} ${KEY_PLACE_SENTENCES[place]}` : paired;
}

/** The same place in the summary's words. */
export function keyPlaceNote(place: KeyStorePlace | null): string | null {
  if (place === 'keyring') return 'cihaz anahtarı anahtarlıkta (keyring)';
  if (place === 'file') return 'cihaz anahtarı bu makineye bağlı şifreli dosyada';
  if (place === 'nowhere') return 'cihaz anahtarı kaydedilemedi — yeniden başlatınca yeniden eşleştirin';
  return null;
}

/** The device name typed at the last pairing, offered again when the device is paired once more. */
export const DEVICE_NAME_KEY = 'zv.onboarding.deviceName';

export function rememberedDeviceName(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): string {
  try {
    return storage?.getItem(DEVICE_NAME_KEY) ?? '';
  } catch {
    return '';
  }
}

export function rememberDeviceName(
  name: string,
  storage: Pick<Storage, 'setItem' | 'removeItem'> | undefined = globalThis.localStorage,
): void {
  try {
    if (name === '') storage?.removeItem(DEVICE_NAME_KEY);
    else storage?.setItem(DEVICE_NAME_KEY, name);
  } catch {
    // Storage refused: the name is typed again next time.
  }
}

/** Pause before the next poll: what the cloud asks for, never under two seconds. */
export function pollDelayMs(interval: number | null | undefined): number {
  const seconds = typeof interval === 'number' && Number.isFinite(interval) ? interval : 0;
  return Math.max(2, seconds) * 1000;
}

/** "4:05"; "—" without a time. */
export function formatCountdown(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return '—';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function pairedTargetLabel(target: string | null | undefined): string {
  if (target === null || target === undefined || target === '') return 'Bağlandı';
  if (target === 'kitchen') return 'Mutfak';
  if (target === 'cashier') return 'Kasa / Tezgah';
  return target;
}

export interface SetupSummary {
  target: string | null;
  /** Where the pairing put the device key; null when its answer did not say. */
  keyPlace?: KeyStorePlace | null;
  /** Whether a printer was saved, and how it reads. */
  printerSaved: boolean;
  printerLabel: string | null;
  mode: 'masa' | 'tezgah' | null;
  cashierName: string | null;
  /** Cashiers the device already had, when the step went on with them ("Devam"); null otherwise. */
  cashiersFound: number | null;
}

export interface SummaryRow {
  title: string;
  done: boolean;
  text: string;
}

function cashierText(s: SetupSummary): string {
  if (s.cashierName !== null) return `${s.cashierName} (yönetici) eklendi — PIN modu aktif`;
  if ((s.cashiersFound ?? 0) > 0) return `${s.cashiersFound} kasiyer tanımlı — PIN modu aktif`;
  return 'Atlandı — Ayarlar → Kasiyerler';
}

function connectionText(s: SetupSummary): string {
  const paired = s.target ? `Zelvano Bağlan ile bağlandı — Hedef: ${pairedTargetLabel(s.target)}` : 'Bağlandı';
  const key = keyPlaceNote(s.keyPlace ?? null);
  return key ? `${paired} · ${key}` : paired;
}

export function summaryRows(s: SetupSummary): SummaryRow[] {
  return [
    {
      title: 'Cihaz bağlantısı',
      done: true,
      text: connectionText(s),
    },
    {
      title: 'Yazıcı',
      done: s.printerSaved,
      text: s.printerSaved ? s.printerLabel || 'Yapılandırıldı' : 'Atlandı — Ayarlar → Yazıcı',
    },
    {
      title: 'Çalışma modu',
      done: s.mode !== null,
      text: s.mode === 'masa' ? 'Masa (adisyon akışı)' : s.mode === 'tezgah' ? 'Tezgah / Sıra' : 'Atlandı — varsayılan: Tezgah / Sıra',
    },
    {
      title: 'Kasiyer PIN',
      done: s.cashierName !== null || (s.cashiersFound ?? 0) > 0,
      text: cashierText(s),
    },
  ];
}
