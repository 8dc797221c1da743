-- A device from before the counter sales: version 3, an outbox unique per entity and operation holding two
-- changes under one key, no businesses, and an `orders` table that already got queue_no from an attempt
-- that was cut short.
PRAGMA user_version = 3;
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES ('device_id', 'd-early'), ('device_prefix', 'KASA2'), ('seed_purged', '1');
CREATE TABLE tables (id INTEGER PRIMARY KEY, tenant_id INTEGER NOT NULL DEFAULT 0, table_no TEXT NOT NULL,
  label TEXT, capacity INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'available',
  sort_order INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL);
INSERT INTO tables (id, table_no, label, updated_at) VALUES (11, '5', 'Masa 5', '2024-01-01T10:00:00+00:00');
CREATE TABLE menu_categories (id INTEGER PRIMARY KEY, tenant_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
  station TEXT, sort_order INTEGER NOT NULL DEFAULT 0, is_active INTEGER NOT NULL DEFAULT 1);
INSERT INTO menu_categories (id, name) VALUES (1, 'İçecekler');
CREATE TABLE menu_items (id INTEGER PRIMARY KEY, tenant_id INTEGER NOT NULL DEFAULT 0, category_id INTEGER,
  name TEXT NOT NULL, price REAL NOT NULL DEFAULT 0, is_available INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0);
INSERT INTO menu_items (id, category_id, name, price) VALUES (1, 1, 'Çay', 15), (2, 1, 'Ayran', 25);
CREATE TABLE menu_modifiers (id INTEGER PRIMARY KEY, group_id INTEGER NOT NULL, tenant_id INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL, price_delta REAL NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0);
INSERT INTO menu_modifiers (id, group_id, name, price_delta) VALUES (1, 1, 'Şekerli', 0);
CREATE TABLE stock_items (local_id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT UNIQUE, server_id INTEGER,
  tenant_id INTEGER NOT NULL DEFAULT 0, sku TEXT, name TEXT NOT NULL, unit TEXT NOT NULL DEFAULT 'adet',
  qty_on_hand REAL NOT NULL DEFAULT 0, low_threshold REAL, rev INTEGER NOT NULL DEFAULT 1,
  source TEXT NOT NULL DEFAULT 'pos', updated_at TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
INSERT INTO stock_items (uid, name, qty_on_hand, updated_at) VALUES ('s1', 'Süt', 12.5, '2024-01-01T10:00:00+00:00');
CREATE TABLE staff (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, pin_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'kasiyer', is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL);
INSERT INTO staff (name, pin_hash, is_active, created_at) VALUES ('Ayşe', 'h', 0, '2024-01-01T10:00:00+00:00');
CREATE TABLE sessions (local_id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER,
  tenant_id INTEGER NOT NULL DEFAULT 0, table_id INTEGER NOT NULL, table_no TEXT NOT NULL, table_label TEXT,
  status TEXT NOT NULL DEFAULT 'open', guest_count INTEGER NOT NULL DEFAULT 0, subtotal REAL NOT NULL DEFAULT 0,
  service_charge REAL NOT NULL DEFAULT 0, total REAL NOT NULL DEFAULT 0, opened_at TEXT NOT NULL, closed_at TEXT);
INSERT INTO sessions (table_id, table_no, status, total, opened_at, closed_at)
  VALUES (11, '5', 'closed', 55, '2024-01-01T10:00:00+00:00', '2024-01-01T11:00:00+00:00');
CREATE TABLE session_payments (id INTEGER PRIMARY KEY AUTOINCREMENT, session_local_id INTEGER NOT NULL,
  method TEXT NOT NULL, amount REAL NOT NULL, created_at TEXT NOT NULL, settled_day TEXT NOT NULL);
INSERT INTO session_payments (session_local_id, method, amount, created_at, settled_day)
  VALUES (1, 'nakit', 55, '2024-01-01T11:00:00+00:00', '2024-01-01');
CREATE TABLE orders (local_id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER,
  tenant_id INTEGER NOT NULL DEFAULT 0, session_local_id INTEGER NOT NULL, table_id INTEGER NOT NULL,
  local_order_no INTEGER NOT NULL, local_order_ref TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'sent',
  source TEXT NOT NULL DEFAULT 'pos', subtotal REAL NOT NULL DEFAULT 0, total REAL NOT NULL DEFAULT 0,
  currency TEXT NOT NULL DEFAULT 'TRY', customer_note TEXT, created_at TEXT NOT NULL, printed_at TEXT,
  queue_no INTEGER);
INSERT INTO orders (session_local_id, table_id, local_order_no, local_order_ref, total, created_at)
  VALUES (1, 11, 1, 'KASA2-1', 40, '2024-01-01T10:05:00+00:00'),
         (1, 11, 2, 'KASA2-2', 15, '2024-01-01T10:30:00+00:00');
CREATE TABLE order_items (local_id INTEGER PRIMARY KEY AUTOINCREMENT, order_local_id INTEGER NOT NULL,
  menu_item_id INTEGER, name_snapshot TEXT NOT NULL, qty INTEGER NOT NULL DEFAULT 1,
  unit_price REAL NOT NULL DEFAULT 0, modifiers_json TEXT NOT NULL DEFAULT '[]', line_total REAL NOT NULL DEFAULT 0,
  line_note TEXT, station TEXT NOT NULL DEFAULT 'kitchen', status TEXT NOT NULL DEFAULT 'pending');
INSERT INTO order_items (order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total)
  VALUES (1, 1, 'Çay', 1, 15, 15), (1, 2, 'Ayran', 1, 25, 25), (2, 1, 'Çay', 1, 15, 15);
CREATE TABLE remote_orders (server_id INTEGER PRIMARY KEY, tenant_id INTEGER NOT NULL DEFAULT 0, table_id INTEGER,
  session_server_id INTEGER, session_status TEXT NOT NULL DEFAULT 'open', order_no INTEGER, status TEXT NOT NULL,
  source TEXT NOT NULL, subtotal REAL NOT NULL DEFAULT 0, total REAL NOT NULL DEFAULT 0,
  currency TEXT NOT NULL DEFAULT 'TRY', customer_note TEXT, items_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT, updated_at TEXT);
INSERT INTO remote_orders (server_id, table_id, status, source) VALUES (900, 11, 'sent', 'qr');
CREATE TABLE day_sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, z_no INTEGER NOT NULL, opened_at TEXT NOT NULL,
  closed_at TEXT, opening_float_cents INTEGER NOT NULL DEFAULT 0, counted_cash_cents INTEGER,
  expected_cash_cents INTEGER, over_short_cents INTEGER, note TEXT);
INSERT INTO day_sessions (z_no, opened_at, closed_at, counted_cash_cents)
  VALUES (1, '2024-01-01T07:00:00+00:00', '2024-01-01T20:00:00+00:00', 5500);
CREATE TABLE refunds (local_id INTEGER PRIMARY KEY AUTOINCREMENT, order_local_id INTEGER NOT NULL,
  day TEXT NOT NULL, created_at TEXT NOT NULL, amount_cents INTEGER NOT NULL, method TEXT NOT NULL, reason TEXT,
  scope TEXT NOT NULL, lines_json TEXT NOT NULL DEFAULT '[]');
INSERT INTO refunds (order_local_id, day, created_at, amount_cents, method, scope)
  VALUES (2, '2024-01-01', '2024-01-01T12:00:00+00:00', 1500, 'nakit', 'full');
CREATE TABLE fiscal_events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, order_local_id INTEGER,
  day_session_id INTEGER, payload_json TEXT NOT NULL, created_at TEXT NOT NULL, exported_at TEXT,
  export_status TEXT NOT NULL DEFAULT 'pending');
INSERT INTO fiscal_events (kind, order_local_id, payload_json, created_at)
  VALUES ('sale', 1, '{}', '2024-01-01T10:05:00+00:00');
CREATE TABLE print_log (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, label TEXT, ok INTEGER NOT NULL,
  error TEXT, created_at TEXT NOT NULL, day TEXT NOT NULL);
INSERT INTO print_log (kind, label, ok, created_at, day)
  VALUES ('order_ticket', 'KASA2-1', 1, '2024-01-01T10:05:01+00:00', '2024-01-01');
CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_type TEXT NOT NULL,
  entity_local_id INTEGER NOT NULL, operation TEXT NOT NULL, payload_json TEXT NOT NULL,
  idempotency_key TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL,
  synced_at TEXT, UNIQUE(entity_type, entity_local_id, operation));
INSERT INTO sync_queue (id, entity_type, entity_local_id, operation, payload_json, idempotency_key, attempts,
  last_error, created_at)
  VALUES (5, 'order', 1, 'order.create', '{"n":1}', 'key-a', 2, 'zaman asimi', '2024-01-01T10:05:00+00:00'),
         (7, 'order', 2, 'order.create', '{"n":2}', 'key-b', 0, NULL, '2024-01-01T10:30:00+00:00'),
         (9, 'order', 1, 'order.status', '{"n":3}', 'key-a', 0, NULL, '2024-01-01T10:40:00+00:00');
