-- The schema a new database gets in one go: every table, index and trigger exactly as the schema text
-- (schema.sql) and the migration steps leave them in sqlite_master, in the same order.
-- Generated: when it no longer matches the steps, the store test CurrentSchema.ANewFileEqualsOneBuiltByTheSteps
-- fails and writes the text to put here. Not edited by hand.

CREATE TABLE meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE order_sequence (
  tenant_id     INTEGER NOT NULL PRIMARY KEY,
  next_order_no INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE tables (
  id         INTEGER PRIMARY KEY,
  tenant_id  INTEGER NOT NULL DEFAULT 0,
  table_no   TEXT NOT NULL,
  label      TEXT,
  capacity   INTEGER NOT NULL DEFAULT 0,
  status     TEXT NOT NULL DEFAULT 'available',
  sort_order INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
, server_status TEXT DEFAULT NULL, zone TEXT DEFAULT NULL, online_paid REAL NOT NULL DEFAULT 0, payment_lock INTEGER NOT NULL DEFAULT 0, payment_lock_since TEXT DEFAULT NULL, online_session_id INTEGER DEFAULT NULL, online_settled REAL NOT NULL DEFAULT 0, online_settled_session_id INTEGER DEFAULT NULL);

CREATE TABLE menu_categories (
  id         INTEGER PRIMARY KEY,
  tenant_id  INTEGER NOT NULL DEFAULT 0,
  name       TEXT NOT NULL,
  station    TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_active  INTEGER NOT NULL DEFAULT 1
, uid TEXT, rev INTEGER DEFAULT 1, updated_at TEXT, source TEXT DEFAULT 'pos', deleted INTEGER DEFAULT 0);

CREATE TABLE menu_items (
  id           INTEGER PRIMARY KEY,
  tenant_id    INTEGER NOT NULL DEFAULT 0,
  category_id  INTEGER,
  name         TEXT NOT NULL,
  price        REAL NOT NULL DEFAULT 0,
  is_available INTEGER NOT NULL DEFAULT 1,
  sort_order   INTEGER NOT NULL DEFAULT 0
, companions_json TEXT DEFAULT NULL, is_box_menu INTEGER NOT NULL DEFAULT 0, daily_qty_limit INTEGER DEFAULT NULL, uid TEXT, rev INTEGER DEFAULT 1, updated_at TEXT, source TEXT DEFAULT 'pos', deleted INTEGER DEFAULT 0, vat_rate REAL DEFAULT NULL, allergens TEXT DEFAULT NULL, business_id INTEGER NOT NULL DEFAULT 1, cost_cents INTEGER NOT NULL DEFAULT 0, no_solo_ticket INTEGER NOT NULL DEFAULT 0, image_url TEXT, image_rev INTEGER NOT NULL DEFAULT 0, image_local TEXT);

CREATE INDEX idx_menu_items_cat ON menu_items(category_id);

CREATE TABLE menu_modifier_groups (
  id          INTEGER PRIMARY KEY,
  tenant_id   INTEGER NOT NULL DEFAULT 0,
  name        TEXT NOT NULL,
  type        TEXT NOT NULL DEFAULT 'single',
  is_required INTEGER NOT NULL DEFAULT 0,
  min_select  INTEGER NOT NULL DEFAULT 0,
  max_select  INTEGER NOT NULL DEFAULT 1,
  sort_order  INTEGER NOT NULL DEFAULT 0
, uid TEXT, rev INTEGER DEFAULT 1, updated_at TEXT, source TEXT DEFAULT 'pos', deleted INTEGER DEFAULT 0);

CREATE TABLE menu_modifiers (
  id          INTEGER PRIMARY KEY,
  group_id    INTEGER NOT NULL,
  tenant_id   INTEGER NOT NULL DEFAULT 0,
  name        TEXT NOT NULL,
  price_delta REAL NOT NULL DEFAULT 0,
  is_default  INTEGER NOT NULL DEFAULT 0,
  sort_order  INTEGER NOT NULL DEFAULT 0,
  max_qty     INTEGER NOT NULL DEFAULT 5
, uid TEXT, rev INTEGER DEFAULT 1, updated_at TEXT, source TEXT DEFAULT 'pos', deleted INTEGER DEFAULT 0);

CREATE TABLE menu_item_modifier_groups (
  menu_item_id INTEGER NOT NULL,
  group_id     INTEGER NOT NULL,
  PRIMARY KEY (menu_item_id, group_id)
);

CREATE TABLE stock_items (
  local_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  uid             TEXT UNIQUE,
  server_id       INTEGER,
  tenant_id       INTEGER NOT NULL DEFAULT 0,
  sku             TEXT,
  name            TEXT NOT NULL,
  unit            TEXT NOT NULL DEFAULT 'adet',
  qty_on_hand     REAL NOT NULL DEFAULT 0,
  low_threshold   REAL,
  unit_cost_cents INTEGER NOT NULL DEFAULT 0,
  rev             INTEGER NOT NULL DEFAULT 1,
  source          TEXT NOT NULL DEFAULT 'pos',
  updated_at      TEXT NOT NULL,
  deleted         INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_stock_items_active ON stock_items(deleted, name);

CREATE TABLE recipes (
  local_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  uid           TEXT UNIQUE,
  server_id     INTEGER,
  menu_item_id  INTEGER NOT NULL,
  stock_item_id INTEGER NOT NULL,
  qty_per_unit  REAL NOT NULL DEFAULT 1,
  rev           INTEGER NOT NULL DEFAULT 1,
  updated_at    TEXT NOT NULL,
  deleted       INTEGER NOT NULL DEFAULT 0,
  UNIQUE (menu_item_id, stock_item_id)
);

CREATE INDEX idx_recipes_menu_item ON recipes(menu_item_id);

CREATE INDEX idx_recipes_stock_item ON recipes(stock_item_id);

CREATE TABLE menu_item_bundles (
  local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
  uid              TEXT UNIQUE,
  server_id        INTEGER,
  bundle_item_id   INTEGER NOT NULL,
  included_item_id INTEGER NOT NULL,
  qty_limit        INTEGER,
  rev              INTEGER NOT NULL DEFAULT 1,
  updated_at       TEXT NOT NULL,
  deleted          INTEGER NOT NULL DEFAULT 0,
  UNIQUE (bundle_item_id, included_item_id)
);

CREATE INDEX idx_menu_item_bundles_bundle ON menu_item_bundles(bundle_item_id) WHERE deleted = 0;

CREATE TABLE stock_movements (
  local_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  uid           TEXT UNIQUE,
  stock_item_id INTEGER NOT NULL,
  delta         REAL NOT NULL,
  reason        TEXT NOT NULL,
  ref_order_uid TEXT,
  created_at    TEXT NOT NULL,
  synced_at     TEXT
);

CREATE INDEX idx_stock_movements_ref ON stock_movements(ref_order_uid);

CREATE INDEX idx_stock_movements_item ON stock_movements(stock_item_id);

CREATE INDEX idx_stock_movements_unsynced ON stock_movements(synced_at) WHERE synced_at IS NULL;

CREATE TABLE staff (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  name       TEXT NOT NULL,
  pin_hash   TEXT NOT NULL,
  role       TEXT NOT NULL DEFAULT 'kasiyer',
  is_active  INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
, comp_limit_cents INTEGER DEFAULT NULL, discount_max_pct REAL DEFAULT NULL, can_void INTEGER DEFAULT NULL, can_reports INTEGER DEFAULT NULL, can_close_day INTEGER DEFAULT NULL, cloud_user_id INTEGER DEFAULT NULL, report_business_id INTEGER DEFAULT NULL);

CREATE INDEX idx_staff_active ON staff(is_active);

CREATE TABLE sessions (
  local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id      INTEGER,
  tenant_id      INTEGER NOT NULL DEFAULT 0,
  table_id       INTEGER NOT NULL,
  table_no       TEXT NOT NULL,
  table_label    TEXT,
  status         TEXT NOT NULL DEFAULT 'open',
  guest_count    INTEGER NOT NULL DEFAULT 0,
  subtotal       REAL NOT NULL DEFAULT 0,
  service_charge REAL NOT NULL DEFAULT 0,
  total          REAL NOT NULL DEFAULT 0,
  opened_at      TEXT NOT NULL,
  closed_at      TEXT
, payment_method TEXT, settled_day TEXT, remote_total REAL NOT NULL DEFAULT 0, fiscal_receipt_no TEXT DEFAULT NULL, bill_printed_at TEXT DEFAULT NULL, note TEXT DEFAULT NULL, note_remind_at TEXT DEFAULT NULL, waiter_staff_id INTEGER DEFAULT NULL, tip REAL NOT NULL DEFAULT 0, closed_by_staff_id INTEGER DEFAULT NULL, write_off_reason TEXT DEFAULT NULL, written_off_approved_by INTEGER DEFAULT NULL, cash_rounding_diff REAL NOT NULL DEFAULT 0, transfer_rev INTEGER NOT NULL DEFAULT 0, reopen_rev INTEGER NOT NULL DEFAULT 0, tip_paid_out INTEGER NOT NULL DEFAULT 0, merged_online_paid REAL NOT NULL DEFAULT 0);

CREATE INDEX idx_sessions_table ON sessions(table_id, status);

CREATE TABLE session_payments (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  session_local_id   INTEGER NOT NULL,
  method             TEXT NOT NULL,
  amount             REAL NOT NULL,
  created_at         TEXT NOT NULL,
  settled_day        TEXT NOT NULL,
  meal_card_provider TEXT DEFAULT NULL
, payment_items_json TEXT DEFAULT NULL, tip_amount REAL NOT NULL DEFAULT 0, txn_ref TEXT DEFAULT NULL, slip_no TEXT DEFAULT NULL, last4 TEXT DEFAULT NULL, needs_verify INTEGER NOT NULL DEFAULT 0, merged_from_session_id INTEGER, idem_uid TEXT, close_entry TEXT DEFAULT NULL, ar_uid TEXT DEFAULT NULL);

CREATE INDEX idx_session_payments_session ON session_payments(session_local_id);

CREATE INDEX idx_session_payments_day ON session_payments(settled_day);

CREATE INDEX idx_session_payments_created ON session_payments(created_at);

CREATE TABLE orders (
  local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id        INTEGER,
  tenant_id        INTEGER NOT NULL DEFAULT 0,
  session_local_id INTEGER NOT NULL,
  table_id         INTEGER NOT NULL,
  local_order_no   INTEGER NOT NULL,
  local_order_ref  TEXT NOT NULL,
  status           TEXT NOT NULL DEFAULT 'sent',
  source           TEXT NOT NULL DEFAULT 'pos',
  subtotal         REAL NOT NULL DEFAULT 0,
  total            REAL NOT NULL DEFAULT 0,
  currency         TEXT NOT NULL DEFAULT 'TRY',
  customer_note    TEXT,
  created_at       TEXT NOT NULL,
  printed_at       TEXT,
  cash_amount      REAL,
  card_amount      REAL
, customer_name TEXT, payment_method TEXT, queue_status TEXT NOT NULL DEFAULT 'beklemede', day TEXT, queue_no INTEGER, served_at TEXT, discount_type TEXT, discount_value REAL NOT NULL DEFAULT 0, discount_applied REAL NOT NULL DEFAULT 0, client_request_id TEXT DEFAULT NULL, uid TEXT, staff_id INTEGER, voided_by_staff_id INTEGER, delivery_json TEXT, meal_card_amount REAL, meal_card_provider TEXT, ar_account_id INTEGER, moved_from_order_id INTEGER DEFAULT NULL, create_idem_key TEXT DEFAULT NULL, void_reason TEXT DEFAULT NULL, comp_reason TEXT DEFAULT NULL, approved_by_staff_id INTEGER DEFAULT NULL, beneficiary_staff_id INTEGER DEFAULT NULL, payment_status TEXT DEFAULT NULL, campaign_id INTEGER DEFAULT NULL, campaign_name TEXT DEFAULT NULL, merged_from_session_id INTEGER, converted_to_session_id INTEGER DEFAULT NULL, paid_at TEXT, updated_rev INTEGER NOT NULL DEFAULT 0);

CREATE INDEX idx_orders_session ON orders(session_local_id);

CREATE TABLE order_items (
  local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  order_local_id INTEGER NOT NULL,
  menu_item_id   INTEGER,
  name_snapshot  TEXT NOT NULL,
  qty            INTEGER NOT NULL DEFAULT 1,
  unit_price     REAL NOT NULL DEFAULT 0,
  modifiers_json TEXT NOT NULL DEFAULT '[]',
  line_total     REAL NOT NULL DEFAULT 0,
  line_note      TEXT,
  station        TEXT NOT NULL DEFAULT 'kitchen',
  status         TEXT NOT NULL DEFAULT 'pending',
  menu_rev       INTEGER,
  service_type   TEXT NOT NULL DEFAULT 'dinein'
, course INTEGER NOT NULL DEFAULT 1, pay_method TEXT DEFAULT NULL, void_reason TEXT DEFAULT NULL, voided_by_staff_id INTEGER DEFAULT NULL, amended_at TEXT DEFAULT NULL, seat_no INTEGER DEFAULT NULL, vat_rate REAL DEFAULT NULL, allergens TEXT DEFAULT NULL, allergy_note TEXT DEFAULT NULL, campaign_discount_cents INTEGER NOT NULL DEFAULT 0, business_id INTEGER NOT NULL DEFAULT 1, cost_cents INTEGER NOT NULL DEFAULT 0, no_solo_ticket INTEGER NOT NULL DEFAULT 0, stock_use_json TEXT DEFAULT NULL);

CREATE INDEX idx_order_items_order ON order_items(order_local_id);

CREATE INDEX idx_order_items_menu_item ON order_items(menu_item_id);

CREATE TABLE remote_orders (
  server_id         INTEGER PRIMARY KEY,
  tenant_id         INTEGER NOT NULL DEFAULT 0,
  table_id          INTEGER,
  session_server_id INTEGER,
  session_status    TEXT NOT NULL DEFAULT 'open',
  order_no          INTEGER,
  status            TEXT NOT NULL,
  source            TEXT NOT NULL,
  subtotal          REAL NOT NULL DEFAULT 0,
  total             REAL NOT NULL DEFAULT 0,
  currency          TEXT NOT NULL DEFAULT 'TRY',
  customer_note     TEXT,
  items_json        TEXT NOT NULL DEFAULT '[]',
  created_at        TEXT,
  updated_at        TEXT,
  kds_prepared      INTEGER NOT NULL DEFAULT 0
, merged_from_session_id INTEGER DEFAULT NULL);

CREATE INDEX idx_remote_orders_table ON remote_orders(table_id, session_status);

CREATE TABLE day_sessions (
  id                  INTEGER PRIMARY KEY AUTOINCREMENT,
  z_no                INTEGER NOT NULL,
  opened_at           TEXT NOT NULL,
  closed_at           TEXT,
  opening_float_cents INTEGER NOT NULL DEFAULT 0,
  counted_cash_cents  INTEGER,
  expected_cash_cents INTEGER,
  over_short_cents    INTEGER,
  note                TEXT
, z_snapshot_json TEXT, denominations_json TEXT DEFAULT NULL, variance_reason TEXT DEFAULT NULL, variance_approved_by INTEGER DEFAULT NULL, counted_card_cents INTEGER DEFAULT NULL, counted_meal_card_cents INTEGER DEFAULT NULL, close_rev INTEGER NOT NULL DEFAULT 0);

CREATE UNIQUE INDEX idx_day_sessions_single_open ON day_sessions((closed_at IS NULL)) WHERE closed_at IS NULL;

CREATE INDEX idx_day_sessions_closed ON day_sessions(closed_at);

CREATE TABLE shifts (
  id                  INTEGER PRIMARY KEY AUTOINCREMENT,
  day_session_id      INTEGER NOT NULL,
  staff_id            INTEGER,
  opened_at           TEXT NOT NULL,
  closed_at           TEXT,
  opening_float_cents INTEGER NOT NULL DEFAULT 0,
  counted_cash_cents  INTEGER,
  expected_cash_cents INTEGER,
  over_short_cents    INTEGER,
  note                TEXT
, variance_reason TEXT, approved_by_staff_id INTEGER);

CREATE UNIQUE INDEX idx_shifts_single_open ON shifts((closed_at IS NULL)) WHERE closed_at IS NULL;

CREATE INDEX idx_shifts_day ON shifts(day_session_id);

CREATE TABLE refunds (
  local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  order_local_id INTEGER NOT NULL,
  day            TEXT NOT NULL,
  created_at     TEXT NOT NULL,
  amount_cents   INTEGER NOT NULL,
  method         TEXT NOT NULL,
  reason         TEXT,
  scope          TEXT NOT NULL,
  lines_json     TEXT NOT NULL DEFAULT '[]'
, staff_id INTEGER, vat_breakdown_json TEXT DEFAULT NULL, provider TEXT DEFAULT NULL, stock_disposition TEXT DEFAULT NULL, approved_by_staff_id INTEGER);

CREATE INDEX idx_refunds_order ON refunds(order_local_id);

CREATE INDEX idx_refunds_day ON refunds(day);

CREATE INDEX idx_refunds_created ON refunds(created_at);

CREATE TABLE fiscal_events (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  kind           TEXT NOT NULL,
  order_local_id INTEGER,
  day_session_id INTEGER,
  payload_json   TEXT NOT NULL,
  created_at     TEXT NOT NULL,
  exported_at    TEXT,
  export_status  TEXT NOT NULL DEFAULT 'pending',
  device_fis_no  INTEGER
, business_id INTEGER NOT NULL DEFAULT 1, business_z_no INTEGER, group_uid TEXT);

CREATE INDEX idx_fiscal_pending ON fiscal_events(export_status) WHERE export_status = 'pending';

CREATE INDEX idx_fiscal_created ON fiscal_events(created_at);

CREATE TABLE print_log (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  kind       TEXT NOT NULL,
  label      TEXT,
  ok         INTEGER NOT NULL,
  error      TEXT,
  created_at TEXT NOT NULL,
  day        TEXT NOT NULL,
  target     TEXT
);

CREATE INDEX idx_print_log_day ON print_log(day, ok);

CREATE TABLE sync_queue (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type     TEXT NOT NULL,
  entity_local_id INTEGER NOT NULL,
  operation       TEXT NOT NULL,
  payload_json    TEXT NOT NULL,
  idempotency_key TEXT NOT NULL UNIQUE,
  attempts        INTEGER NOT NULL DEFAULT 0,
  last_error      TEXT,
  created_at      TEXT NOT NULL,
  synced_at       TEXT
);

CREATE INDEX idx_sync_pending ON sync_queue(synced_at) WHERE synced_at IS NULL;

CREATE INDEX idx_sync_entity ON sync_queue(entity_type, entity_local_id, operation);

CREATE INDEX idx_orders_day_queue ON orders(day, queue_no);

CREATE INDEX idx_orders_queue_status ON orders(queue_status) WHERE queue_no IS NOT NULL;

CREATE UNIQUE INDEX idx_orders_client_request_id ON orders(client_request_id) WHERE client_request_id IS NOT NULL;

CREATE TABLE cross_day_refunds (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      ref_day_id     INTEGER NOT NULL,
      day_session_id INTEGER NOT NULL,
      item_name      TEXT NOT NULL,
      amount         REAL NOT NULL,
      is_cash        INTEGER NOT NULL DEFAULT 1,
      note           TEXT,
      staff_id       INTEGER,
      approved_by    INTEGER,
      created_at     TEXT NOT NULL
    , is_tip INTEGER NOT NULL DEFAULT 0);

CREATE INDEX idx_cross_day_refunds_day ON cross_day_refunds(day_session_id);

CREATE TABLE loyalty_cache (
      phone             TEXT PRIMARY KEY,
      stamp_count       INTEGER NOT NULL DEFAULT 0,
      total_rewards     INTEGER NOT NULL DEFAULT 0,
      target_stamps     INTEGER NOT NULL DEFAULT 0,
      available_rewards INTEGER NOT NULL DEFAULT 0,
      reward_earned     INTEGER NOT NULL DEFAULT 0,
      cached_at         TEXT NOT NULL
    );

CREATE UNIQUE INDEX idx_menu_items_uid ON menu_items(uid) WHERE uid IS NOT NULL;

CREATE UNIQUE INDEX idx_menu_categories_uid ON menu_categories(uid) WHERE uid IS NOT NULL;

CREATE UNIQUE INDEX idx_menu_modifiers_uid ON menu_modifiers(uid) WHERE uid IS NOT NULL;

CREATE UNIQUE INDEX idx_orders_uid ON orders(uid) WHERE uid IS NOT NULL;

CREATE INDEX idx_orders_staff ON orders(staff_id) WHERE staff_id IS NOT NULL;

CREATE INDEX idx_orders_source ON orders(source);

CREATE UNIQUE INDEX idx_menu_modifier_groups_uid ON menu_modifier_groups(uid) WHERE uid IS NOT NULL;

CREATE INDEX idx_orders_created_queue ON orders(created_at) WHERE queue_no IS NOT NULL;

CREATE TABLE ar_accounts (
      local_id     INTEGER PRIMARY KEY AUTOINCREMENT,
      name         TEXT NOT NULL,
      phone        TEXT,
      balance      REAL NOT NULL DEFAULT 0,
      note         TEXT,
      created_at   TEXT NOT NULL,
      updated_at   TEXT NOT NULL,
      uid          TEXT,
      rev          INTEGER NOT NULL DEFAULT 1,
      source       TEXT NOT NULL DEFAULT 'pos',
      is_active    INTEGER NOT NULL DEFAULT 1,
      deleted      INTEGER NOT NULL DEFAULT 0,
      credit_limit REAL
    );

CREATE TABLE ar_transactions (
      local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
      account_local_id INTEGER NOT NULL,
      kind             TEXT NOT NULL,
      amount           REAL NOT NULL,
      order_local_id   INTEGER,
      note             TEXT,
      method           TEXT,
      created_at       TEXT NOT NULL,
      uid              TEXT,
      order_uid        TEXT,
      session_local_id INTEGER,
      origin_local     INTEGER NOT NULL DEFAULT 1
    );

CREATE INDEX idx_ar_tx_account ON ar_transactions(account_local_id, created_at);

CREATE UNIQUE INDEX uq_ar_accounts_uid ON ar_accounts(uid);

CREATE UNIQUE INDEX uq_ar_tx_uid ON ar_transactions(uid);

CREATE INDEX idx_ar_tx_session ON ar_transactions(session_local_id, kind);

CREATE TABLE cash_movements (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      kind           TEXT NOT NULL,
      amount         REAL NOT NULL,
      reason         TEXT NOT NULL,
      note           TEXT,
      staff_id       INTEGER,
      day_session_id INTEGER NOT NULL,
      shift_id       INTEGER,
      created_at     TEXT NOT NULL
    , idem_uid TEXT);

CREATE INDEX idx_cash_movements_day ON cash_movements(day_session_id);

CREATE INDEX idx_cash_movements_created ON cash_movements(created_at);

CREATE TABLE pos_audit_log (
      local_id    INTEGER PRIMARY KEY AUTOINCREMENT,
      action      TEXT NOT NULL,
      ref         TEXT,
      entity_id   INTEGER,
      old_value   TEXT,
      new_value   TEXT,
      reason      TEXT,
      staff_id    INTEGER,
      approved_by INTEGER,
      created_at  TEXT NOT NULL
    );

CREATE INDEX idx_pos_audit_log_created ON pos_audit_log(created_at);

CREATE INDEX idx_pos_audit_log_action ON pos_audit_log(action);

CREATE TABLE drawer_events (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      reason         TEXT NOT NULL,
      note           TEXT,
      staff_id       INTEGER,
      day_session_id INTEGER,
      created_at     TEXT NOT NULL
    );

CREATE INDEX idx_drawer_events_day ON drawer_events(day_session_id);

CREATE INDEX idx_drawer_events_created ON drawer_events(created_at);

CREATE TABLE campaigns (
      id         INTEGER PRIMARY KEY,
      name       TEXT NOT NULL DEFAULT '',
      priority   INTEGER NOT NULL DEFAULT 0,
      rule_json  TEXT NOT NULL DEFAULT '{}',
      updated_at TEXT
    );

CREATE INDEX idx_sessions_settled_day ON sessions(settled_day);

CREATE INDEX idx_orders_day_full ON orders(day);

CREATE TABLE businesses (
              id         INTEGER PRIMARY KEY,
              name       TEXT NOT NULL,
              short_code TEXT NOT NULL,
              color      TEXT NOT NULL,
              is_active  INTEGER NOT NULL DEFAULT 1,
              server_id  INTEGER,
              sort_order INTEGER NOT NULL DEFAULT 0,
              updated_at TEXT NOT NULL
            , uid TEXT, printer_target TEXT);

CREATE INDEX idx_order_items_business ON order_items(business_id, menu_item_id);

CREATE INDEX idx_menu_items_business ON menu_items(business_id);

CREATE INDEX idx_fiscal_business ON fiscal_events(business_id, created_at);

CREATE TABLE cart_drafts (
                        id         INTEGER PRIMARY KEY AUTOINCREMENT,
                        label      TEXT,
                        status     TEXT NOT NULL DEFAULT 'active',
                        mode       TEXT NOT NULL DEFAULT 'counter',
                        lines_json TEXT NOT NULL,
                        staff_id   INTEGER,
                        created_at TEXT NOT NULL,
                        updated_at TEXT NOT NULL
                      );

CREATE INDEX idx_cart_drafts_status ON cart_drafts(status, updated_at);

CREATE UNIQUE INDEX uk_businesses_uid ON businesses(uid) WHERE uid IS NOT NULL;

CREATE TABLE expenses (
      local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
      uid              TEXT NOT NULL,
      day_session_id   INTEGER,
      business_id      INTEGER NOT NULL DEFAULT 1,
      supplier         TEXT NOT NULL,
      invoice_no       TEXT,
      category         TEXT NOT NULL,
      amount_cents     INTEGER NOT NULL,
      vat_cents        INTEGER NOT NULL DEFAULT 0,
      payment_method   TEXT NOT NULL,
      from_drawer      INTEGER NOT NULL DEFAULT 0,
      cash_movement_id INTEGER,
      staff_id         INTEGER,
      note             TEXT,
      created_at       TEXT NOT NULL,
      deleted_at       TEXT
    , paid_to TEXT, idem_uid TEXT, updated_at TEXT);

CREATE UNIQUE INDEX uk_expenses_uid ON expenses(uid);

CREATE INDEX idx_expenses_day ON expenses(day_session_id);

CREATE INDEX idx_expenses_created ON expenses(created_at);

CREATE TABLE payment_intents (
      id               INTEGER PRIMARY KEY AUTOINCREMENT,
      uid              TEXT NOT NULL,
      scope            TEXT NOT NULL,
      session_local_id INTEGER NOT NULL DEFAULT 0,
      order_local_id   INTEGER,
      method           TEXT NOT NULL DEFAULT 'kart',
      status           TEXT NOT NULL DEFAULT 'pending',
      total_cents      INTEGER NOT NULL DEFAULT 0,
      fingerprint      TEXT NOT NULL DEFAULT '',
      created_at       TEXT NOT NULL,
      updated_at       TEXT NOT NULL
    );

CREATE UNIQUE INDEX uk_payment_intents_uid ON payment_intents(uid);

CREATE INDEX idx_payment_intents_open ON payment_intents(status, scope, session_local_id);

CREATE TABLE payment_intent_legs (
      id                    INTEGER PRIMARY KEY AUTOINCREMENT,
      intent_id             INTEGER NOT NULL,
      business_id           INTEGER NOT NULL,
      amount_cents          INTEGER NOT NULL,
      status                TEXT NOT NULL DEFAULT 'pending',
      sort_order            INTEGER NOT NULL DEFAULT 0,
      confirmed_at          TEXT,
      confirmed_by_staff_id INTEGER
    );

CREATE INDEX idx_payment_intent_legs_intent ON payment_intent_legs(intent_id);

CREATE UNIQUE INDEX uk_payment_intent_legs ON payment_intent_legs(intent_id, business_id);

CREATE INDEX idx_session_payments_merged_from ON session_payments(merged_from_session_id);

CREATE INDEX idx_orders_paid_at ON orders(paid_at);

CREATE UNIQUE INDEX uk_session_payments_idem_uid ON session_payments(idem_uid) WHERE idem_uid IS NOT NULL;

CREATE UNIQUE INDEX uk_cash_movements_idem_uid ON cash_movements(idem_uid) WHERE idem_uid IS NOT NULL;

CREATE UNIQUE INDEX uk_expenses_idem_uid ON expenses(idem_uid) WHERE idem_uid IS NOT NULL;

CREATE TABLE sync_acks (
                           entity_type     TEXT NOT NULL,
                           entity_local_id INTEGER NOT NULL,
                           operation       TEXT NOT NULL,
                           acked_at        TEXT NOT NULL,
                           PRIMARY KEY (entity_type, entity_local_id, operation)
                         );

CREATE TABLE session_remote_items (
      id               INTEGER PRIMARY KEY AUTOINCREMENT,
      session_local_id INTEGER NOT NULL,
      remote_order_id  INTEGER NOT NULL,
      name_snapshot    TEXT NOT NULL,
      qty              INTEGER NOT NULL,
      unit_price       REAL NOT NULL,
      line_total       REAL NOT NULL,
      vat_rate         REAL,
      menu_item_uid    TEXT
    , business_id INTEGER DEFAULT NULL);

CREATE INDEX idx_session_remote_items_session ON session_remote_items(session_local_id);

CREATE INDEX idx_orders_created ON orders(created_at);

CREATE INDEX idx_orders_paid_or_created ON orders(COALESCE(paid_at, created_at));

CREATE INDEX idx_sessions_closed_at ON sessions(closed_at);

CREATE INDEX idx_sessions_open ON sessions(status) WHERE status = 'open';

CREATE INDEX idx_shifts_opened ON shifts(opened_at);

CREATE INDEX idx_cross_day_refunds_created ON cross_day_refunds(created_at);

CREATE INDEX idx_ar_tx_created ON ar_transactions(created_at);

CREATE INDEX idx_stock_movements_waste ON stock_movements(created_at) WHERE reason = 'waste';

CREATE INDEX idx_orders_unpaid ON orders(day) WHERE payment_status = 'unpaid';

CREATE INDEX idx_orders_source_created ON orders(source, created_at);

CREATE TABLE counter_sale_corrections (
  local_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  order_local_id  INTEGER NOT NULL,
  kind            TEXT NOT NULL,
  created_at      TEXT NOT NULL,
  day             TEXT NOT NULL,
  total_cents     INTEGER NOT NULL DEFAULT 0,
  cash_cents      INTEGER NOT NULL DEFAULT 0,
  card_cents      INTEGER NOT NULL DEFAULT 0,
  meal_card_cents INTEGER NOT NULL DEFAULT 0,
  account_cents   INTEGER NOT NULL DEFAULT 0,
  sold_delta      INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_counter_sale_corrections_order ON counter_sale_corrections(order_local_id);

CREATE INDEX idx_counter_sale_corrections_created ON counter_sale_corrections(created_at);

CREATE TABLE deleted_menu_items (
  uid         TEXT PRIMARY KEY,
  vat_rate    REAL,
  business_id INTEGER,
  deleted_at  TEXT NOT NULL
);
