import { get, writable } from 'svelte/store';

export interface StaffMember {
  id: number;
  name: string;
  role: string;
  is_active?: boolean;
  can_void?: boolean | null;
  can_reports?: boolean | null;
  can_close_day?: boolean | null;
  comp_limit_cents?: number | null;
  discount_max_pct?: number | null;
  cloud_user_id?: number | null;
}

export interface StaffState {
  /** The logged-in cashier, or null. */
  active: StaffMember | null;
  /** True while at least one active cashier exists; false until the first successful load. */
  pinRequired: boolean;
  loaded: boolean;
}

export const INITIAL_STAFF_STATE: StaffState = { active: null, pinRequired: false, loaded: false };

export const staffStore = writable<StaffState>({ ...INITIAL_STAFF_STATE });

/** True once a read of the cashier state has ended, answered or failed: until then nobody knows whether the screen locks. */
export const staffSettled = writable(false);

/** Locked: the PIN system is on and nobody is logged in. */
export function isScreenLocked(): boolean {
  const state = get(staffStore);
  return state.pinRequired && state.active === null;
}
