import { invoke } from '$lib/host';
import { isScreenLocked } from '$lib/stores/staff-state';
import { cachedCall } from './cache';
import { AGENT_COMMANDS, POS_COMMANDS, type AgentWrapperName, type CommandEntry, type PosWrapperName } from './commands';

export const SCREEN_LOCKED_ERROR = 'Ekran kilitli. Devam etmek için PIN ile giriş yapın.';

/** What the lock screen itself needs; everything else waits for a PIN login. */
export const LOCK_SCREEN_COMMANDS: ReadonlySet<string> = new Set([
  'pos_pin_required',
  'pos_staff_active',
  'pos_staff_login',
  'pos_staff_lock',
  'pos_staff_list',
  'pos_staff_recovery_repair',
]);

/** Runs a command unless the cashier screen is locked; a locked screen rejects like a command error. */
export function callGuarded<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (isScreenLocked() && !LOCK_SCREEN_COMMANDS.has(cmd)) return Promise.reject(SCREEN_LOCKED_ERROR);
  return invoke<T>(cmd, args);
}

/** A wrapper: positional parameters in, exactly its command's argument keys out. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Wrapper = <T = any>(...params: any[]) => Promise<T>;

interface WrapperShape {
  /** Parameter names in the order the wrapper takes them; the command's key order when absent. */
  params?: readonly string[];
  /** Values sent for parameters left out; anything else left out is sent as null. */
  defaults?: Readonly<Record<string, unknown>>;
}

const SHAPES: Partial<Record<PosWrapperName, WrapperShape>> = {
  closeSession: { defaults: { force: false } },
  closeSessionSplit: { defaults: { force: false } },
  updateOrder: { defaults: { reprint: true } },
  distributeTipPool: { params: ['mode', 'fromDay', 'toDay'] },
  applyTipDistribution: {
    params: ['mode', 'approverPin', 'fromDay', 'toDay', 'paidFromDrawer'],
    defaults: { paidFromDrawer: true },
  },
  shiftHandover: { params: ['countedCash', 'newStaffPin', 'note', 'varianceReason', 'approverPin'] },
  crossDaySaleRefund: { defaults: { isTip: false } },
  auditLogList: { defaults: { limit: 100 } },
  staffList: { defaults: { includeInactive: false } },
  businessList: { defaults: { includeInactive: false } },
  expenseListRange: { params: ['day'] },
  businessPaymentBreakdown: { params: ['day', 'businessId'] },
  restoreBackup: { defaults: { force: false } },
};

export function buildArgs(entry: CommandEntry, shape: WrapperShape | undefined, params: readonly unknown[]): Record<string, unknown> {
  const names = shape?.params ?? entry.keys;
  const defaults = shape?.defaults ?? {};
  const args: Record<string, unknown> = {};
  for (const key of entry.keys) {
    const index = names.indexOf(key);
    const given = index >= 0 ? params[index] : undefined;
    if (given !== undefined) args[key] = given;
    else args[key] = key in defaults ? defaults[key] : null;
  }
  return args;
}

function makeWrapper(entry: CommandEntry, shape?: WrapperShape): Wrapper {
  const call = entry.plain ? invoke : callGuarded;
  return (...params: unknown[]) => call(entry.cmd, buildArgs(entry, shape, params)) as Promise<never>;
}

function buildPosApi(): Record<PosWrapperName, Wrapper> {
  const api = {} as Record<PosWrapperName, Wrapper>;
  for (const entry of POS_COMMANDS) api[entry.name] = makeWrapper(entry, SHAPES[entry.name]);

  const businessList = api.businessList;
  // Many components read the business list at once when a page mounts.
  api.businessList = (includeInactive?: unknown) => {
    const flag = includeInactive === true;
    return cachedCall(`pos_business_list:${flag ? 'true' : 'false'}`, () => businessList(flag));
  };

  const saveShareImage = api.saveShareImage;
  // The command reads the image as a plain list of byte values.
  api.saveShareImage = (fileName: unknown, bytes: ArrayLike<number> | Iterable<number>) =>
    saveShareImage(fileName, Array.from(bytes as ArrayLike<number>));

  return api;
}

function buildAgentApi(): Record<AgentWrapperName, Wrapper> {
  const api = {} as Record<AgentWrapperName, Wrapper>;
  for (const entry of AGENT_COMMANDS) api[entry.name] = makeWrapper(entry);
  return api;
}

/** One wrapper per point-of-sale command, named after it without the "pos_" prefix. */
export const posApi = buildPosApi();

/** The agent, configuration, printer and window commands, and the device disconnect. */
export const agentApi = buildAgentApi();
