// Cashiers seeded through the bridge exactly as the settings page creates them.
import type { Page, Response } from '@playwright/test';
import type { Bridge } from './bridge';

export interface StaffMember {
  id: number;
  name: string;
  role: string;
}

export interface Seed {
  name: string;
  pin: string;
  role: 'yonetici' | 'kasiyer';
}

/**
 * Creates the members in order and leaves nobody logged in. The first one becomes the manager that the
 * others need: it logs in to create them.
 */
export async function seedStaff(bridge: Bridge, seeds: Seed[]): Promise<StaffMember[]> {
  const created: StaffMember[] = [];
  for (const seed of seeds) {
    if (created.length === 1) await bridge.invoke('pos_staff_login', { staffId: created[0].id, pin: seeds[0].pin });
    created.push(await bridge.invoke<StaffMember>('pos_staff_create', { ...seed }));
  }
  await bridge.invoke('pos_staff_lock');
  return created;
}

/** The error text or value the dispatcher answered to the next PIN login of the page. */
export async function nextLogin(page: Page, act: () => Promise<void>): Promise<{ ok: boolean; error?: string }> {
  const answer: Promise<Response> = page.waitForResponse((r) => r.url().endsWith('/invoke/pos_staff_login'));
  await act();
  return (await (await answer).json()) as { ok: boolean; error?: string };
}
