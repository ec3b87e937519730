-- The bundled sample database: a small sales schema.
--
-- Regions, customers, products, orders and order lines, two views, indexes
-- and foreign keys, and columns of every kind the SQLite legacy driver maps:
-- 64-bit integers, floating point, currency-like amounts (DECIMAL(12,2),
-- MONEY), dates, times, date-times, booleans, short and long text, blobs,
-- and an untyped and a NUMERIC column that can only be read as text. Some
-- names and much of the text are not ASCII.
--
-- Everything is generated deterministically: the rows come from recursive
-- common table expressions driven by fixed arithmetic sequences, so every
-- build produces the same database, and the tests can compare what the
-- driver reports with what SQLite itself says about this file.

PRAGMA page_size = 4096;
PRAGMA foreign_keys = ON;

BEGIN;

CREATE TABLE "régions" (
  "région_code" CHAR(2) PRIMARY KEY,
  nom VARCHAR(40) NOT NULL
);

CREATE TABLE customers (
  customer_id INTEGER PRIMARY KEY,
  name VARCHAR(60) NOT NULL,
  "straße" VARCHAR(60),
  city VARCHAR(40),
  "région_code" CHAR(2) REFERENCES "régions"("région_code"),
  credit_limit DECIMAL(12,2),
  is_active BOOLEAN NOT NULL DEFAULT 1,
  customer_since DATE,
  notes TEXT,
  logo BLOB
);

CREATE TABLE products (
  product_id INTEGER PRIMARY KEY,
  sku CHAR(8) NOT NULL UNIQUE,
  name VARCHAR(80) NOT NULL,
  unit_price MONEY NOT NULL,
  tax_rate NUMERIC,
  weight_kg REAL,
  discontinued BOOLEAN NOT NULL DEFAULT 0,
  launched DATE,
  description CLOB,
  picture BLOB
);

CREATE TABLE orders (
  order_id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
  ordered_at DATETIME NOT NULL,
  ship_date DATE,
  delivery_slot TIME,
  freight DECIMAL(12,2) NOT NULL DEFAULT 0,
  status VARCHAR(12) NOT NULL,
  reference
);

CREATE TABLE order_lines (
  order_id INTEGER NOT NULL REFERENCES orders(order_id),
  line_no SMALLINT NOT NULL,
  product_id INTEGER NOT NULL REFERENCES products(product_id),
  quantity INTEGER NOT NULL,
  unit_price DECIMAL(12,2) NOT NULL,
  discount DOUBLE NOT NULL DEFAULT 0,
  -- What the line comes to: quantity times price, less the discount, in
  -- cents (the amount the README's revenue report adds up).
  line_total DECIMAL(12,2) NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

CREATE INDEX customers_by_name ON customers(name);
CREATE INDEX orders_by_customer ON orders(customer_id, ordered_at);
CREATE INDEX order_lines_by_product ON order_lines(product_id);

INSERT INTO "régions" VALUES
  ('DE', 'Deutschland'), ('FR', 'France'), ('CH', 'Schweiz'),
  ('ES', 'España'), ('SE', 'Sverige'), ('IS', 'Ísland'),
  ('BR', 'Brasil'), ('PL', 'Polska');

-- A tiny PNG picture (one transparent pixel) for the blob columns.
CREATE TEMP TABLE picture(bytes BLOB);
INSERT INTO picture VALUES (X'89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da636460f85f0f0002870180eb47ba920000000049454e44ae426082');

-- 200 customers. Customer 1 is written out; the rest combine a first part,
-- a kind of business and a city chosen by the customer number.
INSERT INTO customers VALUES
  (1, 'Müller Feinkost GmbH', 'Hauptstraße 12', 'München', 'DE', 25000.00, 1,
   '2019-03-14', 'Stammkunde seit 2019; liefert nur vormittags.',
   (SELECT bytes FROM picture));

WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO customers
SELECT i,
  json_extract('["Åkesson","Dubois","García","Nowak","Schäfer","Lefèvre","Sigurðsson","Andrade","Jørgensen","Weiß","Moreau","Núñez"]',
               '$[' || (i * 7 % 12) || ']')
    || ' ' ||
  json_extract('["Handel","Café","Boutique","Werkstatt","Librairie","Ferretería","Bageri","Mercado"]',
               '$[' || (i * 5 % 8) || ']')
    || ' ' || i,
  json_extract('["Rue de la Paix","Gran Vía","Drottninggatan","Bahnhofstraße","Rua Augusta","Laugavegur","Floriańska"]',
               '$[' || (i % 7) || ']') || ' ' || (i * 13 % 97 + 1),
  json_extract('["Paris","Madrid","Malmö","Zürich","São Paulo","Reykjavík","Kraków","Köln"]', '$[' || (i % 8) || ']'),
  json_extract('["FR","ES","SE","CH","BR","IS","PL","DE"]', '$[' || (i % 8) || ']'),
  CASE WHEN i % 9 = 0 THEN NULL ELSE round((i * 37 % 500) * 100 + (i % 4) * 0.25, 2) END,
  CASE WHEN i % 11 = 0 THEN 0 ELSE 1 END,
  date('2015-01-01', '+' || (i * 17 % 3000) || ' days'),
  CASE
    WHEN i % 10 = 0 THEN replace(hex(zeroblob(40)), '00', 'Langjähriger Kunde, bevorzugt Lieferung per Spedition. ')
    WHEN i % 3 = 0 THEN 'Zahlung innerhalb von ' || ((i % 4 + 1) * 15) || ' Tagen.'
    ELSE NULL
  END,
  CASE WHEN i % 10 = 0 THEN (SELECT bytes FROM picture) ELSE NULL END
FROM n;

-- 120 products: an adjective and a noun, a price, a tax rate, a weight.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
INSERT INTO products
SELECT i,
  printf('P-%05d', i * 97 % 100000),
  json_extract('["Grüner","Roter","Blauer","Goldener","Süßer","Frischer","Édition","Große"]', '$[' || (i % 8) || ']')
    || ' ' ||
  json_extract('["Tee","Kaffee","Käse","Crème brûlée","Schokolade","Olivenöl","Honig","Müsli","Senf","Pâté","Turrón","Smörgås","Pierogi","Açaí","Skyr"]',
               '$[' || (i * 7 % 15) || ']'),
  round(1 + (i * 7919 % 9000) / 100.0, 2),
  CASE i % 3 WHEN 0 THEN 7 WHEN 1 THEN 19 ELSE '7%' END,
  round(0.1 + (i * 31 % 250) / 100.0, 3),
  CASE WHEN i % 17 = 0 THEN 1 ELSE 0 END,
  date('2010-06-01', '+' || (i * 41 % 4000) || ' days'),
  CASE WHEN i % 4 = 0 THEN 'Aus kontrolliertem Anbau. ' || replace(hex(zeroblob(25)), '00', 'Qualität, Geschmack und Frische. ') ELSE NULL END,
  CASE WHEN i % 5 = 0 THEN (SELECT bytes FROM picture) ELSE NULL END
FROM n;

-- 3000 orders driven by a linear congruential sequence x; the choices use
-- its high bits y, as the low bits of such a sequence repeat quickly.
WITH RECURSIVE seq(i, x) AS (
  SELECT 1, 20240101
  UNION ALL
  SELECT i + 1, (x * 1103515245 + 12345) % 2147483648 FROM seq WHERE i < 3000
), r(i, y) AS (SELECT i, x / 65536 FROM seq)
INSERT INTO orders
SELECT i,
  1 + y % 200,
  datetime('2021-01-04 08:00:00', '+' || (i * 6 + y % 5) || ' hours', '+' || (y / 7 % 60) || ' minutes'),
  CASE WHEN y % 13 = 0 THEN NULL
       ELSE date('2021-01-04', '+' || ((i * 6 + y % 5) / 24 + 1 + y / 11 % 6) || ' days') END,
  CASE WHEN y % 4 = 0 THEN NULL ELSE time('08:00:00', '+' || ((y / 3 % 20) * 30) || ' minutes') END,
  round((y % 4000) / 100.0, 2),
  json_extract('["geliefert","offen","storniert","versandt","geliefert","geliefert"]', '$[' || (y / 5 % 6) || ']'),
  CASE y % 3 WHEN 0 THEN NULL WHEN 1 THEN y % 10000 ELSE 'Réf. ' || (y % 9973) END
FROM r;

-- One to five lines per order.
WITH RECURSIVE k(line_no) AS (SELECT 1 UNION ALL SELECT line_no + 1 FROM k WHERE line_no < 5),
  lines(order_id, line_no, h) AS (
    SELECT o.order_id, k.line_no, (o.order_id * 2654435761 + k.line_no * 40503) % 2147483647
    FROM orders o JOIN k ON k.line_no <= 1 + (o.order_id * 7919 + o.customer_id) % 5
  )
INSERT INTO order_lines
SELECT order_id, line_no, product_id, quantity, unit_price, discount,
  round(quantity * unit_price * (1 - discount), 2)
FROM (
  SELECT l.order_id, l.line_no, p.product_id, 1 + l.h / 120 % 24 AS quantity, p.unit_price,
    CASE WHEN l.h % 7 = 0 THEN 0.05 WHEN l.h % 11 = 0 THEN 0.125 ELSE 0 END AS discount
  FROM lines l JOIN products p ON p.product_id = 1 + l.h % 120
);

CREATE VIEW customer_revenue AS
SELECT c.customer_id, c.name, c.city, count(DISTINCT o.order_id) AS order_count,
  round(sum(l.quantity * l.unit_price * (1 - l.discount)), 2) AS revenue
FROM customers c
  JOIN orders o ON o.customer_id = c.customer_id
  JOIN order_lines l ON l.order_id = o.order_id
GROUP BY c.customer_id;

CREATE VIEW "commandes_détaillées" AS
SELECT o.order_id, o.ordered_at, c.name AS client, p.name AS produit, l.quantity,
  l.unit_price, l.quantity * l.unit_price AS montant
FROM order_lines l
  JOIN orders o ON o.order_id = l.order_id
  JOIN customers c ON c.customer_id = o.customer_id
  JOIN products p ON p.product_id = l.product_id;

COMMIT;
