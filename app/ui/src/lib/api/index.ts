// The command-call layer in one import for pages and components.
export { agentStateLabel, timeAgo } from './agent-labels';
export { cachedCall } from './cache';
export { CLOUD_SERVER_URL, cloudServerUrl } from './cloud';
export {
  errorText,
  friendlyError,
  isCreditLimitError,
  isOpenTableSessions,
  isPinLocked,
  isPrintFailedOrderSaved,
  isRestoreBlocked,
  isWrongPin,
  needsManagerApproval,
  needsVarianceApproval,
  parsePosError,
  pinLockSentence,
  type PosError,
} from './errors';
export { agentApi, callGuarded, posApi, SCREEN_LOCKED_ERROR } from './pos';
export {
  hasBusinessConflict,
  hasClockSkew,
  isResolvingBusinessConflict,
  isSyncing,
  refreshSync,
  requeueDead,
  resolveBusinessConflict,
  startSyncPolling,
  stopSyncPolling,
  syncNow,
  syncStore,
  businessConflictStore,
} from '$lib/stores/sync';
export { isScreenLocked, loadStaffState, lockScreen, loginWithPin, staffStore, type PinLoginResult } from '$lib/stores/staff';
export { dismissToast, showToast, toasts } from '$lib/stores/toasts';
export { convertFileSrc, listen } from '$lib/host';
