import { errorText, parsePosError, pinLockSentence } from '$lib/api/errors';
import { posApi } from '$lib/api/pos';
import { foldTr } from '$lib/text';
import { staffSettled, staffStore, type StaffMember } from './staff-state';

export { isScreenLocked, staffSettled, staffStore, type StaffMember, type StaffState } from './staff-state';

export type PinLoginResult =
  | { ok: true }
  | { ok: false; reason: 'wrong_pin' | 'throttled' | 'network' | 'server'; message: string };

export const PIN_WRONG_MESSAGE = 'PIN hatalı';
export const PIN_THROTTLED_MESSAGE = 'Çok fazla deneme yapıldı — bir süre bekleyip tekrar deneyin.';
export const PIN_NETWORK_MESSAGE = 'Sunucuya ulaşılamadı — bağlantıyı kontrol edip tekrar deneyin.';
export const PIN_SERVER_MESSAGE = 'Giriş yapılamadı — sunucu bir hata döndürdü. Tekrar deneyin.';

// One read at a time. A call made while a read is on its way cannot trust that read (it may have been asked
// before a lock or a login the caller has just made): the read's answer is then dropped, and one more read
// follows it, which every such caller waits for.
let inFlight: Promise<void> | null = null;
let followUp: Promise<void> | null = null;
let overtaken = false;

// A lock shows at the press, before the system has locked: a read asked before the system's answer to the lock
// may still name the cashier, and must not unlock. The count moves at each press and at each answer.
let lockPending = false;
let lockEpoch = 0;

async function readStaffState(): Promise<void> {
  overtaken = false;
  const epoch = lockEpoch;
  try {
    const [pinRequired, active] = await Promise.all([
      posApi.pinRequired<boolean>(),
      posApi.staffActive<StaffMember | null>(),
    ]);
    const beforeLock = lockPending || epoch !== lockEpoch;
    if (!overtaken && !beforeLock) {
      staffStore.set({ pinRequired: pinRequired === true, active: active ?? null, loaded: true });
    }
  } catch {
    // Keep the last known state: a passing hiccup must neither lock nor unlock the screen.
  } finally {
    inFlight = null;
    if (!overtaken) staffSettled.set(true);
  }
}

/** Reads whether a PIN is required and who is logged in; a failure keeps what the store had. */
export function loadStaffState(): Promise<void> {
  if (!inFlight) return (inFlight = readStaffState());
  overtaken = true;
  followUp ??= inFlight.then(() => {
    followUp = null;
    return loadStaffState();
  });
  return followUp;
}

const includesAny = (folded: string, phrases: readonly string[]) => phrases.some((p) => folded.includes(p));

/** Sorts a failed PIN login into what the lock screen tells the cashier. */
export function classifyLoginFailure(err: unknown): Exclude<PinLoginResult, { ok: true }> {
  const code = parsePosError(err)?.code;
  if (code === 'WRONG_PIN') return { ok: false, reason: 'wrong_pin', message: PIN_WRONG_MESSAGE };
  if (code === 'PIN_THROTTLED') {
    return { ok: false, reason: 'throttled', message: pinLockSentence(err) ?? PIN_THROTTLED_MESSAGE };
  }
  const folded = foldTr(errorText(err));
  if (includesAny(folded, ['pin hatali', 'yanlis pin', 'gecersiz pin'])) {
    return { ok: false, reason: 'wrong_pin', message: PIN_WRONG_MESSAGE };
  }
  if (includesAny(folded, ['cok fazla deneme', 'throttle', 'bekleyin'])) {
    return { ok: false, reason: 'throttled', message: PIN_THROTTLED_MESSAGE };
  }
  if (includesAny(folded, ['baglanti', 'timeout', 'timed out', 'refused', 'ag hatasi', '500'])) {
    return { ok: false, reason: 'network', message: PIN_NETWORK_MESSAGE };
  }
  return { ok: false, reason: 'server', message: PIN_SERVER_MESSAGE };
}

export async function loginWithPin(staffId: number, pin: string): Promise<PinLoginResult> {
  try {
    const active = await posApi.staffLogin<StaffMember>(staffId, pin);
    staffStore.set({ active, pinRequired: true, loaded: true });
    return { ok: true };
  } catch (err) {
    return classifyLoginFailure(err);
  }
}

let locking: Promise<void> | null = null;

async function lockNow(): Promise<void> {
  // Locked here and now, before the system has answered: from this moment the guard refuses every page
  // command, and no read of the cashier state asked before the system's answer can unlock again.
  lockPending = true;
  lockEpoch += 1;
  staffStore.update((s) => ({ ...s, active: null }));
  try {
    await posApi.staffLock();
  } catch {
    // Locking locally is what matters; the state load below tells the truth either way.
  } finally {
    lockPending = false;
    lockEpoch += 1;
  }
  await loadStaffState();
}

/** Locks the screen at once; a second call while a lock runs (a double press, the idle timer) joins it. */
export function lockScreen(): Promise<void> {
  locking ??= lockNow().finally(() => {
    locking = null;
  });
  return locking;
}
