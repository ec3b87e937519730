-- The test schema of the PostgreSQL legacy driver: a small sales database
-- in the schema "sales" (with some names that are not ASCII), a second
-- schema the reader may see and one it may not, every kind of relation the
-- driver lists, columns of every type its type table maps, and functions
-- and procedures with IN, OUT and INOUT parameters and defaults.
-- Run by the cluster's owner; :reader is the role the tests log on as.

CREATE SCHEMA sales;
CREATE SCHEMA "reporting";
CREATE SCHEMA hidden;

CREATE TABLE sales."régions" (
  "région_code" char(2) PRIMARY KEY,
  nom varchar(40) NOT NULL
);

CREATE TABLE sales.customers (
  customer_id integer PRIMARY KEY,
  name varchar(60) NOT NULL,
  "straße" varchar(60),
  city text,
  "région_code" char(2) REFERENCES sales."régions"("région_code"),
  credit_limit numeric(12,2),
  is_active boolean NOT NULL DEFAULT true,
  customer_since date,
  notes text,
  logo bytea
);
COMMENT ON TABLE sales.customers IS 'Kunden und ihre Adressen';

CREATE TABLE sales.products (
  product_id bigint PRIMARY KEY,
  sku char(8) NOT NULL UNIQUE,
  name varchar(80) NOT NULL,
  unit_price money NOT NULL,
  tax_rate numeric,
  weight_kg real,
  volume double precision,
  discontinued boolean NOT NULL DEFAULT false,
  launched date,
  picture bytea
);

CREATE TABLE sales.orders (
  order_id integer PRIMARY KEY,
  customer_id integer NOT NULL REFERENCES sales.customers(customer_id),
  ordered_at timestamp NOT NULL,
  confirmed_at timestamptz,
  delivery_slot time,
  freight numeric(12,2) NOT NULL DEFAULT 0,
  status varchar(12) NOT NULL,
  tracking uuid,
  details json,
  extra jsonb,
  tags text[],
  priority smallint
);
CREATE INDEX orders_by_customer ON sales.orders (customer_id, ordered_at);
CREATE INDEX orders_by_status ON sales.orders (status);

CREATE TABLE sales.order_lines (
  order_id integer NOT NULL REFERENCES sales.orders(order_id),
  line_no smallint NOT NULL,
  product_id bigint NOT NULL REFERENCES sales.products(product_id),
  quantity integer NOT NULL,
  "réduction" numeric(5,2),
  PRIMARY KEY (order_id, line_no)
);

INSERT INTO sales."régions" VALUES ('NO', 'Nord'), ('SU', 'Süd'), ('ÎL', 'Île-de-France');
INSERT INTO sales.customers
SELECT i, 'Kunde ' || i, 'Hauptstraße ' || i, CASE WHEN i % 2 = 0 THEN 'Köln' ELSE 'Zürich' END,
       CASE i % 3 WHEN 0 THEN 'NO' WHEN 1 THEN 'SU' ELSE 'ÎL' END,
       (i * 1000)::numeric(12,2), i % 5 <> 0, date '2020-01-01' + i,
       CASE WHEN i % 4 = 0 THEN NULL ELSE repeat('Notiz ', i) END,
       CASE WHEN i % 3 = 0 THEN decode('89504e47' || lpad(to_hex(i), 4, '0'), 'hex') END
FROM generate_series(1, 30) AS i;
INSERT INTO sales.products
SELECT i, 'SKU-' || lpad(i::text, 4, '0'), 'Produkt ' || i, (i * 2.5)::money,
       i / 100.0, i * 0.25, i * 1.5, i % 7 = 0, date '2019-06-01' + i * 3, NULL
FROM generate_series(1, 20) AS i;
INSERT INTO sales.orders
SELECT i, 1 + i % 30, timestamp '2024-01-01 08:00' + i * interval '7 hours',
       timestamptz '2024-01-01 10:00+00' + i * interval '7 hours', time '09:00' + i * interval '5 minutes',
       (i % 9) * 1.25, CASE i % 3 WHEN 0 THEN 'offen' WHEN 1 THEN 'geliefert' ELSE 'storniert' END,
       md5(i::text)::uuid, json_build_object('n', i), jsonb_build_object('größe', i % 4),
       ARRAY['a' || i, 'b'], (i % 5)::smallint
FROM generate_series(1, 50) AS i;
INSERT INTO sales.order_lines
SELECT 1 + i % 50, i, 1 + i % 20, 1 + i % 6, (i % 4) * 2.5 FROM generate_series(1, 120) AS i;

CREATE VIEW sales.active_customers AS
  SELECT customer_id, name, city FROM sales.customers WHERE is_active;
CREATE MATERIALIZED VIEW sales.order_totals AS
  SELECT order_id, sum(quantity) AS units FROM sales.order_lines GROUP BY order_id;
CREATE EXTENSION file_fdw;
CREATE SERVER files FOREIGN DATA WRAPPER file_fdw;
CREATE FOREIGN TABLE "reporting"."tarifs" (code text, taux numeric(6,3))
  SERVER files OPTIONS (filename '/dev/null', format 'csv');
CREATE TABLE "reporting"."Kennzahlen" (jahr integer PRIMARY KEY, umsatz numeric(14,2));
CREATE TABLE hidden.secrets (id integer PRIMARY KEY, payload text);

-- Functions and procedures.
CREATE FUNCTION sales.customer_count(min_id integer DEFAULT 1) RETURNS bigint
  LANGUAGE sql STABLE AS $$ SELECT count(*) FROM sales.customers WHERE customer_id >= min_id $$;
CREATE FUNCTION sales.orders_of(customer integer, since timestamp DEFAULT '2000-01-01')
  RETURNS TABLE(order_id integer, ordered_at timestamp, status varchar)
  LANGUAGE sql STABLE AS $$
    SELECT order_id, ordered_at, status FROM sales.orders
    WHERE customer_id = customer AND ordered_at >= since ORDER BY order_id $$;
CREATE FUNCTION sales.price_range(IN product bigint, OUT lowest money, OUT highest money)
  LANGUAGE sql STABLE AS $$
    SELECT unit_price, unit_price * 2 FROM sales.products WHERE product_id = product $$;
CREATE FUNCTION sales."größte_bestellung"() RETURNS SETOF sales.orders
  LANGUAGE sql STABLE AS $$ SELECT * FROM sales.orders ORDER BY freight DESC, order_id LIMIT 3 $$;
CREATE PROCEDURE sales.scale_freight(IN factor numeric, INOUT touched integer DEFAULT 0)
  LANGUAGE plpgsql AS $$ BEGIN touched := (SELECT count(*) FROM sales.orders) ; END $$;

-- Enough rows that a read can be cancelled while the server still sends.
CREATE TABLE sales.big_numbers AS
SELECT g AS id, (g::bigint * 7919) % 100000 AS v FROM generate_series(1, 300000) AS g;

-- The benchmark's rows: ten columns (four integers, three floating values,
-- three short texts), as many rows as bench_size says; the benchmark sets it.
CREATE TABLE sales.bench_size (n integer NOT NULL);
INSERT INTO sales.bench_size VALUES (1000);
CREATE VIEW sales.bench_rows AS
SELECT g::bigint AS i0, g::bigint * 3 AS i1, g::bigint % 1000 AS i2, -g::bigint AS i3,
       g * 0.5::float8 AS r0, g / 7.0::float8 AS r1, g * 1.25::float8 AS r2,
       ('name ' || g)::varchar(20) AS t0, ('city ' || g % 97)::varchar(20) AS t1,
       lpad(g::text, 8, '0')::varchar(20) AS t2
FROM sales.bench_size, generate_series(1, bench_size.n) AS g;

-- Something a report must not change: taking a number from a sequence
-- writes, so a report that calls nextval is refused.
CREATE SEQUENCE sales.report_counter;

GRANT USAGE ON SCHEMA sales, "reporting" TO :reader;
GRANT USAGE, SELECT ON SEQUENCE sales.report_counter TO :reader;
GRANT SELECT ON ALL TABLES IN SCHEMA sales, "reporting" TO :reader;
GRANT UPDATE ON sales.bench_size TO :reader;
REVOKE ALL ON SCHEMA hidden FROM PUBLIC;

-- An overloaded name is listed with its argument types.
CREATE FUNCTION sales.customer_count(in_city text) RETURNS bigint
  LANGUAGE sql STABLE AS $$ SELECT count(*) FROM sales.customers WHERE city = in_city $$;
COMMENT ON FUNCTION sales.orders_of(integer, timestamp) IS 'Bestellungen eines Kunden';
