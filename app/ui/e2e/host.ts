// Typed wrappers of the test host's controls (tests/bridge/host.hpp): steering the next calls, the request
// log, the recording shell, the dialogs' next answers and the seeds. Test tooling only.
import type { Envelope } from './bridge';

export interface LoggedCall {
  seq: number;
  window: string;
  command: string;
  args: unknown;
  /** How the host steered the call: "fail", "lose", "answer", "hold", or null when the command ran as asked. */
  steered: 'fail' | 'lose' | 'answer' | 'hold' | null;
  /** The envelope the page received; null while the call runs. */
  answer: Envelope | null;
}

export interface ShellRecord {
  windows: Record<'splashscreen' | 'main', { visible: boolean; fullscreen: boolean; minimized: boolean } | null>;
  window_calls: string[];
  opener: string[];
  process: string[];
  autostart: string[];
  dialogs: Record<string, unknown>[];
}

export interface CashierSeed {
  name: string;
  pin: string;
  role?: 'yonetici' | 'kasiyer';
  can_void?: boolean;
  can_reports?: boolean;
  can_close_day?: boolean;
  report_business_id?: number;
}

export interface MenuOptionGroupSeed {
  name: string;
  type?: 'single' | 'multi' | 'qty';
  is_required?: boolean;
  min_select?: number;
  max_select?: number;
  options: { name: string; price_delta?: number; is_default?: boolean; max_qty?: number }[];
}

export interface MenuCategorySeed {
  name: string;
  station?: string;
  sort_order?: number;
  is_active?: boolean;
  items: {
    name: string;
    price: number;
    is_available?: boolean;
    business_id?: number;
    is_box_menu?: boolean;
    modifier_groups?: MenuOptionGroupSeed[];
    /** A picture already downloaded (a path in the picture cache) or its remote address. */
    image_local?: string;
    image_url?: string;
  }[];
}

export interface OutboxSeed {
  operation: string;
  entity_type?: string;
  entity_local_id?: number;
  payload?: Record<string, unknown>;
  dead?: boolean;
}

export interface DaySeed {
  id: number;
  z_no: number;
  opened_at: string;
  closed_at: string | null;
  expected_cash: number | null;
  counted_cash: number | null;
  over_short: number | null;
}

export interface TableSeed {
  id: number;
  table_no?: string;
  label?: string | null;
  capacity?: number;
  status?: 'available' | 'occupied' | 'paying' | 'closed';
  sort_order?: number;
  zone?: string | null;
}

export interface RemoteOrderSeed {
  server_id: number;
  table_id: number;
  order_no?: number;
  /** "qr" (default), "garson", "pos". */
  source?: string;
  status?: string;
  customer_note?: string | null;
  /** An RFC 3339 time; now by default. */
  created_at?: string;
  items: { name_snapshot: string; qty?: number; unit_price: number; line_note?: string | null }[];
}

export interface SaleSeed {
  payment_method: 'nakit' | 'kart' | 'meal_card' | 'parcali';
  /** Wanted with a meal card ("sodexo", "multinet", …). */
  meal_card_provider?: string;
  customer_name?: string;
  items: { name: string; unit_price: number; qty?: number; menu_item_id?: number; business_id?: number }[];
  cash_amount?: number;
  card_amount?: number;
}

/** A line of a seeded order: `price` is the unit price in lira. */
export interface SeedLine {
  name: string;
  qty?: number;
  price: number;
  business_id?: number;
  menu_item_id?: number;
  cost_cents?: number;
}

/** Times are "HH:MM" on the seeded day, local time. */
export interface SalesDaySeed {
  day: string;
  orders?: {
    time?: string;
    source?: 'counter' | 'paket' | 'personel' | 'bedelsiz';
    queue_no?: number;
    method?: 'nakit' | 'kart' | 'meal_card' | 'account' | 'parcali';
    provider?: string;
    cash?: number;
    card?: number;
    note?: string;
    staff_id?: number;
    lines: SeedLine[];
    refunds?: { time?: string; amount?: number; method?: string; reason?: string; scope?: 'full' | 'lines'; provider?: string }[];
  }[];
  checks?: {
    table_id?: number;
    table_no?: string;
    opened?: string;
    closed?: string;
    guests?: number;
    tip?: number;
    closed_by?: number;
    /** The reason of a check written off instead of paid. */
    write_off?: string;
    lines: SeedLine[];
    /** `tip`: the part of the payment that was the check's tip. */
    payments?: { method?: string; amount?: number; provider?: string; verify?: boolean; tip?: number }[];
  }[];
  waste?: { name: string; unit?: string; unit_cost?: number; qty?: number; time?: string }[];
}

export interface QrTableSeed {
  table_id: number;
  online_paid?: number;
  payment_lock?: boolean;
  remote_orders?: {
    order_no?: number;
    source?: 'qr' | 'garson' | 'pos';
    customer_note?: string;
    items: { name_snapshot: string; qty?: number; unit_price: number }[];
  }[];
}

export interface ArAccountSeed {
  name: string;
  phone?: string;
  note?: string;
  credit_limit?: number;
  debits?: number;
  debit_amount?: number;
  card_payment?: number;
}

export interface Host {
  failNext(command: string, error: string, times?: number): Promise<void>;
  /** The command runs and does its work; the page hears only `error`. */
  loseAnswer(command: string, error: string, times?: number): Promise<void>;
  answerNext(command: string, value: unknown, times?: number): Promise<void>;
  /** The command runs and does its work; its answer waits until `release` (or `clearRules`). */
  holdNext(command: string, times?: number): Promise<void>;
  /** Lets the held answers of `command` through; answers how many calls were held. */
  release(command: string): Promise<number>;
  /** Drops every rule and lets every held answer through. */
  clearRules(): Promise<void>;
  log(): Promise<LoggedCall[]>;
  clearLog(): Promise<void>;
  /** The next native dialog's answer: a path, null (cancelled), or true/false for a message box. */
  nextDialog(answer: string | null | boolean): Promise<void>;
  shell(): Promise<ShellRecord>;
  clearShell(): Promise<void>;
  /** Moves the bridge's clock to an RFC 3339 instant, from where it runs on; answers the new time. */
  setClock(at: string): Promise<string>;
  /** A call as another window's page makes it. */
  invokeAs(window: string, command: string, args?: Record<string, unknown>): Promise<Envelope>;
  setAutostartProgram(path: string): Promise<void>;
  seed: {
    /** Pairing with dry-run printing, or a network printer on a loopback port; the agent stays paused. */
    /** `tokenFor`: the address the device's key was granted for, when config.json names another. */
    config(options?: { printerPort?: number; apiBase?: string; paused?: boolean; tokenFor?: string }): Promise<void>;
    settings(patch: Record<string, unknown>): Promise<Record<string, unknown>>;
    capabilities(flags: Record<string, boolean>): Promise<Record<string, boolean>>;
    /** The tenant's time zone, as the sync cycle keeps it (an IANA name); answers the zone now in use. */
    tenantTimezone(name: string): Promise<string>;
    cashiers(list: CashierSeed[]): Promise<{ id: number; name: string; role: string }[]>;
    businesses(list: { name: string; short_code: string; color?: string }[]): Promise<{ id: number }[]>;
    menu(categories: MenuCategorySeed[]): Promise<{ categories: { id: number }[]; items: { id: number }[] }>;
    lowStock(item: { name: string; unit?: string; qty_on_hand: number; low_threshold: number }): Promise<unknown>;
    /** An open day; `opened_at` an RFC 3339 time. */
    day(day: { opened_at: string; opening_float?: number }): Promise<unknown>;
    checks(list: { table_id: number; table_no?: string; guests?: number; opened_at?: string }[]): Promise<number[]>;
    /** The table plan as a pull writes it; a table with a check open here reads "occupied". */
    tables(list: TableSeed[]): Promise<number>;
    /** Orders from the cloud (QR, waiters, other terminals) on the device's tables, as a pull keeps them. */
    remoteOrders(list: RemoteOrderSeed[]): Promise<number>;
    printFailures(list: { kind?: string; label?: string; error?: string; target?: string }[]): Promise<number>;
    outbox(rows: OutboxSeed[]): Promise<{ pending: number; dead: number }>;
    businessConflict(deviceLocalId: number): Promise<unknown[]>;
    /** A day opened and closed by the store's own close, stamped with the chosen closing time. */
    closedDay(day: { opened_at: string; closed_at: string; opening_float?: number; counted_cash?: number }): Promise<DaySeed>;
    /** A counter sale, priced and saved as the sale command does, in the open day; answers its id. */
    sale(sale: SaleSeed): Promise<number>;
    /** An open shift in the open day (the logged-in cashier's unless `staff_id` says). */
    shift(shift?: { opened_at?: string; opening_float?: number; staff_id?: number }): Promise<{ id: number }>;
    /** A closed day open again, as the day reopen leaves it. */
    reopenDay(id: number): Promise<DaySeed>;
    /** A finished business day of sales, refunds, staff meals, checks and waste (tests/bridge/host_seed_sales.cpp). */
    salesDay(day: SalesDaySeed): Promise<{ orders: number[]; checks: number[] }>;
    /** A table's QR payments, its QR lock and its orders taken elsewhere, as the cloud's pulls leave them. */
    qrTable(table: QrTableSeed): Promise<{ remote_total: number }>;
    /** Customer accounts, each charged `debits` manual debits of `debit_amount` (1) and paid `card_payment` by card. */
    arAccounts(list: ArAccountSeed[]): Promise<{ local_id: number; name: string; balance: number }[]>;
    /** The logged-in cashier's login time moved to `at` (RFC 3339). */
    loginSince(at: string): Promise<string>;
  };
}

/** The logged calls of one command, in order. */
export async function callsOf(host: Host, command: string): Promise<LoggedCall[]> {
  return (await host.log()).filter((c) => c.command === command);
}

export function hostOf(url: string): Host {
  const base = `${url}/test-host`;

  async function send<T>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (res.status === 204) return undefined as T;
    const envelope = (await res.json()) as Envelope<T>;
    if (!envelope.ok) throw new Error(`test host ${path}: ${envelope.error}`);
    return envelope.value;
  }
  const post = <T>(path: string, body: unknown = {}) => send<T>('POST', path, body);

  return {
    failNext: (command, error, times = 1) => post('/fail-next', { command, error, times }),
    loseAnswer: (command, error, times = 1) => post('/lose-answer', { command, error, times }),
    answerNext: (command, value, times = 1) => post('/answer-next', { command, value, times }),
    holdNext: (command, times = 1) => post('/hold-next', { command, times }),
    release: (command) => post('/release', { command }),
    clearRules: () => send('DELETE', '/rules'),
    log: () => send('GET', '/log'),
    clearLog: () => send('DELETE', '/log'),
    nextDialog: (answer) => post('/dialog/next', { answer }),
    shell: () => send('GET', '/shell'),
    clearShell: () => send('DELETE', '/shell'),
    setClock: (at) => post('/clock', { at }),
    async invokeAs(window, command, args = {}) {
      const res = await fetch(`${base}/invoke-as/${encodeURIComponent(window)}/${command}`, {
        method: 'POST',
        body: JSON.stringify(args),
      });
      return (await res.json()) as Envelope;
    },
    setAutostartProgram: (path) => post('/autostart/program', { path }),
    seed: {
      config: (o = {}) =>
        post('/seed/config', {
          ...(o.printerPort ? { printer: { port: o.printerPort } } : {}),
          ...(o.apiBase ? { apiBase: o.apiBase } : {}),
          ...(o.paused === undefined ? {} : { paused: o.paused }),
          ...(o.tokenFor ? { tokenFor: o.tokenFor } : {}),
        }),
      settings: (patch) => post('/seed/settings', patch),
      capabilities: (flags) => post('/seed/capabilities', flags),
      tenantTimezone: (name) => post('/seed/tenant_timezone', { name }),
      cashiers: (list) => post('/seed/cashiers', list),
      businesses: (list) => post('/seed/businesses', list),
      menu: (categories) => post('/seed/menu', categories),
      lowStock: (item) => post('/seed/low_stock', item),
      day: (day) => post('/seed/day', day),
      checks: (list) => post('/seed/checks', list),
      tables: (list) => post('/seed/tables', list),
      remoteOrders: (list) => post('/seed/remote_orders', list),
      printFailures: (list) => post('/seed/print_failures', list),
      outbox: (rows) => post('/seed/outbox', rows),
      businessConflict: (n) => post('/seed/business_conflict', { device_local_id: n }),
      closedDay: (day) => post('/seed/closed_day', day),
      sale: (sale) => post('/seed/sale', sale),
      shift: (shift = {}) => post('/seed/shift', shift),
      reopenDay: (id) => post('/seed/reopen_day', { id }),
      salesDay: (day) => post('/seed/sales_day', day),
      qrTable: (table) => post('/seed/qr_table', table),
      arAccounts: (list) => post('/seed/ar_accounts', list),
      loginSince: (at) => post('/seed/login_since', { at }),
    },
  };
}
