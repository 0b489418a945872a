-- Local database of Halvory Tarnlow. Runs at the first connection of every start, on new and
-- existing databases alike: it only creates what is missing and never changes existing data.

CREATE TABLE IF NOT EXISTS app_config (
    key   TEXT PRIMARY KEY,
    value TEXT
);

CREATE TABLE IF NOT EXISTS customers (
    id            TEXT PRIMARY KEY,
    customer_code TEXT,
    name          TEXT NOT NULL,
    mobile        TEXT,
    email         TEXT,
    company       TEXT,
    address       TEXT,
    updated_at    TEXT,
    dirty         INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS invoices (
    id            TEXT PRIMARY KEY,
    customer_id   TEXT NOT NULL REFERENCES customers(id),
    invoice_no    TEXT,
    date          TEXT,
    awb           TEXT,
    service       TEXT,
    qty_weight    TEXT,
    amount        REAL NOT NULL DEFAULT 0,
    paid_amount   REAL NOT NULL DEFAULT 0,
    due_amount    REAL NOT NULL DEFAULT 0,
    note          TEXT,
    updated_at    TEXT,
    dirty         INTEGER NOT NULL DEFAULT 1,
    total_package TEXT,
    gross_weight  TEXT,
    shipment_mode TEXT,
    awb_date      TEXT
);

CREATE TABLE IF NOT EXISTS invoice_items (
    id         TEXT PRIMARY KEY,
    invoice_id TEXT NOT NULL REFERENCES invoices(id),
    position   INTEGER NOT NULL DEFAULT 0,
    particular TEXT,
    amount     REAL NOT NULL DEFAULT 0
);

-- customer_id is deliberately not a foreign key: it keeps the customer the bill had when the
-- payment was made, and a bill moved to another customer on the web keeps its payments, so
-- removing the first customer must not be refused.
CREATE TABLE IF NOT EXISTS payments (
    id          TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL,
    invoice_id  TEXT NOT NULL REFERENCES invoices(id),
    date        TEXT,
    amount      REAL NOT NULL DEFAULT 0,
    method      TEXT,
    note        TEXT,
    synced      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS expenses (
    id       TEXT PRIMARY KEY,
    date     TEXT,
    category TEXT,
    amount   REAL NOT NULL DEFAULT 0,
    note     TEXT,
    synced   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS expense_categories (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL UNIQUE,
    is_active  INTEGER NOT NULL DEFAULT 1,
    created_at TEXT
);

CREATE TABLE IF NOT EXISTS services (
    id            TEXT PRIMARY KEY,
    category      TEXT NOT NULL DEFAULT '',
    name          TEXT NOT NULL,
    default_price REAL,
    is_active     INTEGER NOT NULL DEFAULT 1,
    created_at    TEXT
);

-- invoice_id is deliberately not a foreign key: deleting a bill leaves its attachment rows
-- (and the copied files they name) in place.
CREATE TABLE IF NOT EXISTS invoice_attachments (
    id          TEXT PRIMARY KEY,
    invoice_id  TEXT NOT NULL,
    filename    TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    uploaded_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_invoices_customer ON invoices(customer_id);
-- Lets the customer list count and sum each customer's bills from the index alone.
CREATE INDEX IF NOT EXISTS idx_invoices_customer_due ON invoices(customer_id, due_amount);
CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice ON invoice_items(invoice_id);
CREATE INDEX IF NOT EXISTS idx_payments_invoice ON payments(invoice_id);
CREATE INDEX IF NOT EXISTS idx_payments_customer ON payments(customer_id);
CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(date);
CREATE INDEX IF NOT EXISTS idx_attachments_invoice ON invoice_attachments(invoice_id);
