import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { INITIAL_STAFF_STATE, staffStore } from '$lib/stores/staff-state';
import { clearCachedCalls } from './cache';
import { AGENT_COMMANDS, POS_COMMANDS } from './commands';
import { agentApi, callGuarded, LOCK_SCREEN_COMMANDS, posApi, SCREEN_LOCKED_ERROR } from './pos';

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost();
  clearCachedCalls();
  staffStore.set({ ...INITIAL_STAFF_STATE });
});

afterEach(() => {
  vi.useRealTimers();
});

const lockScreen = () => staffStore.set({ active: null, pinRequired: true, loaded: true });

describe('wrapper table', () => {
  it('covers every point-of-sale command once, eight of them unguarded', () => {
    expect(POS_COMMANDS).toHaveLength(206);
    expect(new Set(POS_COMMANDS.map((c) => c.cmd)).size).toBe(206);
    expect(new Set(POS_COMMANDS.map((c) => c.name)).size).toBe(206);
    expect(POS_COMMANDS.filter((c) => 'plain' in c).map((c) => c.cmd).sort()).toEqual([
      'pos_business_conflict_status',
      'pos_device_login_cancel',
      'pos_device_login_poll',
      'pos_device_login_start',
      'pos_staff_recovery_repair',
      'pos_sync_now',
      'pos_sync_state',
      'pos_tenant_clock',
    ]);
    expect(AGENT_COMMANDS).toHaveLength(20);
    expect(POS_COMMANDS.some((c) => (c.cmd as string) === 'pos_disconnect_device')).toBe(false);
  });

  it('names each wrapper after its command in camelCase without "pos_"', () => {
    const exceptions: Record<string, string> = {
      pos_menu_create_category: 'createCategory',
      pos_menu_update_category: 'updateCategory',
      pos_menu_delete_category: 'deleteCategory',
      pos_menu_create_item: 'createItem',
      pos_menu_update_item: 'updateItem',
      pos_menu_delete_item: 'deleteItem',
      pos_menu_set_item_available: 'setItemAvailable',
      pos_outbox_requeue_dead: 'requeueDead',
    };
    const camel = (s: string) => s.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
    for (const { cmd, name } of POS_COMMANDS) expect([cmd, name]).toEqual([cmd, exceptions[cmd] ?? camel(cmd.slice(4))]);
    expect(posApi.paymentIntentOpenCounter).toBeTypeOf('function');
    expect(posApi.menuImagesWarm).toBeTypeOf('function');
  });

  it('sends every key of a command, null for what the caller left out', async () => {
    for (const { name, cmd, keys } of POS_COMMANDS) {
      if (name === 'businessList' || name === 'saveShareImage') continue;
      host.calls = [];
      await posApi[name]();
      expect(host.calls).toHaveLength(1);
      expect(host.calls[0].cmd).toBe(cmd);
      expect(Object.keys(host.calls[0].args).sort()).toEqual([...keys].sort());
    }
    for (const { name, cmd, keys } of AGENT_COMMANDS) {
      host.calls = [];
      await agentApi[name]();
      expect(host.calls[0]).toEqual({ cmd, args: Object.fromEntries(keys.map((k) => [k, null])) });
    }
  });
});

describe('wrapper parameters', () => {
  const cases: [string, unknown[], string, Record<string, unknown>][] = [
    [
      'closeSession',
      [7, 10, 'nakit'],
      'pos_close_session',
      { sessionId: 7, serviceCharge: 10, paymentMethod: 'nakit', mealCardProvider: null, accountId: null, force: false, approverPin: null },
    ],
    [
      'closeSession',
      [7, 0, 'account', null, 3, true, '1234'],
      'pos_close_session',
      { sessionId: 7, serviceCharge: 0, paymentMethod: 'account', mealCardProvider: null, accountId: 3, force: true, approverPin: '1234' },
    ],
    [
      'closeSessionSplit',
      [7, 0, [{ method: 'nakit' }]],
      'pos_close_session_split',
      { sessionId: 7, serviceCharge: 0, splits: [{ method: 'nakit' }], force: false, approverPin: null },
    ],
    [
      'addSessionPayment',
      [7, 'kart', 50],
      'pos_add_session_payment',
      { sessionId: 7, method: 'kart', amount: 50, mealCardProvider: null, txnRef: null, slipNo: null, last4: null, idemUid: null },
    ],
    ['sendOrder', [{ lines: [] }], 'pos_send_order', { input: { lines: [] }, clientRequestId: null }],
    ['updateOrder', [5, { items: [] }], 'pos_update_order', { orderId: 5, input: { items: [] }, reprint: true }],
    ['updateOrder', [5, { items: [] }, false], 'pos_update_order', { orderId: 5, input: { items: [] }, reprint: false }],
    [
      'quickItemAdd',
      [7, 'Çay', 15, 2],
      'pos_quick_item_add',
      { sessionId: 7, name: 'Çay', unitPrice: 15, qty: 2, menuItemId: null, approverPin: null },
    ],
    ['previewReceipt', ['bill', 7], 'pos_preview_receipt', { kind: 'bill', sessionId: 7, orderId: null, serviceCharge: null }],
    ['distributeTipPool', ['esit'], 'pos_distribute_tip_pool', { fromDay: null, toDay: null, mode: 'esit' }],
    [
      'distributeTipPool',
      ['ciro', '2025-01-01', '2025-01-31'],
      'pos_distribute_tip_pool',
      { fromDay: '2025-01-01', toDay: '2025-01-31', mode: 'ciro' },
    ],
    [
      'applyTipDistribution',
      ['esit', '9999'],
      'pos_apply_tip_distribution',
      { fromDay: null, toDay: null, mode: 'esit', approverPin: '9999', paidFromDrawer: true },
    ],
    [
      'applyTipDistribution',
      ['esit', '9999', '2025-01-01', '2025-01-02', false],
      'pos_apply_tip_distribution',
      { fromDay: '2025-01-01', toDay: '2025-01-02', mode: 'esit', approverPin: '9999', paidFromDrawer: false },
    ],
    [
      'shiftHandover',
      [500, '4321'],
      'pos_shift_handover',
      { countedCash: 500, note: null, newStaffPin: '4321', varianceReason: null, approverPin: null },
    ],
    [
      'dayClose',
      [1000],
      'pos_day_close',
      { countedCash: 1000, note: null, denominations: null, varianceReason: null, approverPin: null, countedCard: null, countedMealCard: null },
    ],
    [
      'crossDaySaleRefund',
      [3, 'Pide', 120, true],
      'pos_cross_day_sale_refund',
      { refDayId: 3, itemName: 'Pide', amount: 120, isCash: true, note: null, approverPin: null, isTip: false },
    ],
    ['auditLogList', [], 'pos_audit_log_list', { limit: 100 }],
    ['auditLogList', [20], 'pos_audit_log_list', { limit: 20 }],
    ['staffList', [], 'pos_staff_list', { includeInactive: false }],
    ['expenseListRange', ['2025-03-01'], 'pos_expense_list_range', { day: '2025-03-01', from: null, to: null }],
    [
      'businessPaymentBreakdown',
      ['2025-03-01', 2],
      'pos_business_payment_breakdown',
      { day: '2025-03-01', from: null, to: null, businessId: 2 },
    ],
    ['businessPaymentBreakdown', ['2025-03-01'], 'pos_business_payment_breakdown', { day: '2025-03-01', from: null, to: null, businessId: null }],
    ['businessHourly', ['2025-03-01'], 'pos_business_hourly', { day: '2025-03-01', from: null, to: null }],
    ['expenseMeta', [], 'pos_expense_meta', {}],
    ['saveShareImage', ['gun.png', new Uint8Array([0, 127, 255])], 'pos_save_share_image', { fileName: 'gun.png', bytes: [0, 127, 255] }],
    ['deviceLoginStart', ['https://bulut.example'], 'pos_device_login_start', { host: 'https://bulut.example', deviceName: null, approverPin: null }],
    [
      'restoreBackup',
      ['/yedek/pos-1.db'],
      'pos_restore_backup',
      { path: '/yedek/pos-1.db', expectedSha256: null, approverPin: null, force: false },
    ],
    ['closedSessions', [], 'pos_closed_sessions', { day: null }],
    ['listQueue', ['2025-03-01'], 'pos_list_queue', { day: '2025-03-01' }],
  ];

  it.each(cases)('%s(%j)', async (name, params, cmd, args) => {
    await posApi[name as keyof typeof posApi](...params);
    expect(host.calls).toEqual([{ cmd, args }]);
    expect(JSON.stringify(Object.keys(host.calls[0].args).sort())).toBe(JSON.stringify(Object.keys(args).sort()));
  });

  it('shares one business-list read per flag within the cache window', async () => {
    host.on('pos_business_list', () => [{ id: 1 }]);
    const [a, b] = await Promise.all([posApi.businessList(), posApi.businessList(false)]);
    await posApi.businessList(true);
    expect(a).toEqual([{ id: 1 }]);
    expect(b).toBe(a);
    expect(host.callsOf('pos_business_list').map((c) => c.args)).toEqual([{ includeInactive: false }, { includeInactive: true }]);
  });
});

describe('callGuarded', () => {
  it('refuses locally while the screen is locked, except the lock screen commands', async () => {
    lockScreen();
    await expect(posApi.listTables()).rejects.toBe(SCREEN_LOCKED_ERROR);
    await expect(callGuarded('pos_day_current')).rejects.toBe(SCREEN_LOCKED_ERROR);
    await posApi.staffList();
    await posApi.staffLogin(3, '1234');
    await posApi.pinRequired();
    await posApi.staffActive();
    await posApi.staffLock();
    await posApi.staffRecoveryRepair();
    expect(host.calls.map((c) => c.cmd).sort()).toEqual([...LOCK_SCREEN_COMMANDS].sort());
  });

  it('lets plain calls through a locked screen', async () => {
    lockScreen();
    await posApi.syncState();
    await agentApi.getStatus();
    expect(host.calls.map((c) => c.cmd)).toEqual(['pos_sync_state', 'get_status']);
  });

  it.each([
    ['PIN not required', { active: null, pinRequired: false, loaded: true }],
    ['cashier logged in', { active: { id: 1, name: 'Ayşe', role: 'kasiyer' }, pinRequired: true, loaded: true }],
    ['state not loaded yet', { ...INITIAL_STAFF_STATE }],
  ])('passes every call when unlocked (%s)', async (_label, state) => {
    staffStore.set(state);
    host.on('pos_list_tables', () => [{ id: 4 }]);
    await expect(posApi.listTables()).resolves.toEqual([{ id: 4 }]);
  });

  it('hands the command error text back unchanged', async () => {
    host.on('pos_day_open', () => {
      throw 'POS_ERR:DAY_ALREADY_OPEN:gün zaten açık';
    });
    await expect(posApi.dayOpen(100, null)).rejects.toBe('POS_ERR:DAY_ALREADY_OPEN:gün zaten açık');
  });
});
