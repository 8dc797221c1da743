// The set-up wizard's rules: its steps, the pairing's timers and the summary rows.

export const STEPS = ['Bağlan', 'Yazıcı', 'Mod', 'Personel', 'Özet'] as const;
export const STEP_COUNT = STEPS.length;
export type StepName = (typeof STEPS)[number];

/**
 * The steps in the order they are asked. After a lock-screen recovery the till saves no setting until its first
 * manager exists, so that manager comes right after the pairing: asked last, the printer and the mode before it
 * could only be refused.
 */
export function wizardSteps(recoveryPending: boolean): readonly StepName[] {
  return recoveryPending ? ['Bağlan', 'Personel', 'Yazıcı', 'Mod', 'Özet'] : STEPS;
}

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
  /** Whether a printer was saved on this pass, and how it reads. */
  printerSaved: boolean;
  printerLabel: string | null;
  /** The printer the device already had, gone on with as it was (kept through a pairing or a recovery). */
  printerKept?: boolean;
  /** The printer saved or kept is the dry run: nothing prints. */
  printerDryRun?: boolean;
  mode: 'masa' | 'tezgah' | null;
  /** The mode the settings hold when the step was skipped. */
  modeKept?: 'masa' | 'tezgah' | null;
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

/** A dry run prints nothing: never told as a printer set up. */
function printerRow(s: SetupSummary): { done: boolean; text: string } {
  const label = s.printerLabel || 'Yapılandırıldı';
  if ((s.printerSaved || s.printerKept) && s.printerDryRun) return { done: false, text: `${label} — fiş basılmaz · Ayarlar → Yazıcı` };
  if (s.printerSaved) return { done: true, text: label };
  if (s.printerKept) return { done: true, text: `${label} — mevcut ayar korundu` };
  return { done: false, text: 'Atlandı — Ayarlar → Yazıcı' };
}

function modeText(s: SetupSummary): string {
  if (s.mode === 'masa') return 'Masa (adisyon akışı)';
  if (s.mode === 'tezgah') return 'Tezgah / Sıra';
  return s.modeKept === 'masa' ? 'Atlandı — kayıtlı: Masa (adisyon akışı)' : 'Atlandı — varsayılan: Tezgah / Sıra';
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
    { title: 'Yazıcı', ...printerRow(s) },
    { title: 'Çalışma modu', done: s.mode !== null, text: modeText(s) },
    {
      title: 'Kasiyer PIN',
      done: s.cashierName !== null || (s.cashiersFound ?? 0) > 0,
      text: cashierText(s),
    },
  ];
}
