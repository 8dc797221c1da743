import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ restoreNotice: vi.fn(), restoreNoticeDismiss: vi.fn() }));
vi.mock('$lib/api/pos', () => ({ posApi: api }));

import { INITIAL_STAFF_STATE, staffStore } from '$lib/stores/staff-state';
import { dismissRestoreNotice, restoreNoticeStore, restoreNoticeText, watchRestoreNotice } from './restore-notice';

const told = 'Yedekten geri yüklendi: gönderilmemiş 1 kayıt geri yüklemeyle silindi. Önceki verinin güvenlik kopyası: /x/pre-restore-1.db';

describe('restore notice', () => {
  it.each([
    ['a restore to tell of', { dropped: 1, safety_copy: '/x/pre-restore-1.db', message: told }, told],
    ['nothing to tell', null, null],
    ['no message', { dropped: 1 }, null],
    ['an empty message', { message: '  ' }, null],
    ['not an object', 'metin', null],
  ])('%s', (_, given, expected) => {
    expect(restoreNoticeText(given)).toBe(expected);
  });
});

describe('restore notice watch', () => {
  beforeEach(() => {
    api.restoreNotice.mockReset().mockResolvedValue({ message: told });
    api.restoreNoticeDismiss.mockReset().mockResolvedValue(null);
    staffStore.set({ ...INITIAL_STAFF_STATE });
    restoreNoticeStore.set(null);
  });

  it('asks once the screen is open, not while it is locked, and forgets the notice once closed', async () => {
    const stop = watchRestoreNotice();
    staffStore.set({ active: null, pinRequired: true, loaded: true });
    expect(api.restoreNotice).not.toHaveBeenCalled();
    staffStore.set({ active: { id: 1, name: 'Mert', role: 'yonetici' }, pinRequired: true, loaded: true });
    await vi.waitFor(() => expect(get(restoreNoticeStore)).toBe(told));
    expect(api.restoreNotice).toHaveBeenCalledTimes(1);

    await dismissRestoreNotice();
    expect(api.restoreNoticeDismiss).toHaveBeenCalledTimes(1);
    expect(get(restoreNoticeStore)).toBeNull();
    stop();
  });
});
