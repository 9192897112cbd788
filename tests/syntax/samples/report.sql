-- Monthly sales by region, with the best product of each.
CREATE TABLE IF NOT EXISTS sales (
    id INTEGER PRIMARY KEY,
    region VARCHAR(40) NOT NULL,
    product TEXT,
    amount DECIMAL(10, 2) DEFAULT 0,
    sold_at TIMESTAMP
);

INSERT INTO sales (region, product, amount, sold_at)
VALUES ('north', 'pen', 12.50, '2024-05-01'),
       ('south', 'book', 30.00, '2024-05-02');

/* Totals per month and region. */
WITH monthly AS (
    SELECT region,
           date_trunc('month', sold_at) AS month,
           SUM(amount) AS total,
           COUNT(*) AS n
    FROM sales
    WHERE amount > 0 AND product IS NOT NULL
    GROUP BY region, date_trunc('month', sold_at)
)
SELECT m.region, m.month, m.total, m.n
FROM monthly m
LEFT JOIN sales s ON s.region = m.region
WHERE m.total >= 100
ORDER BY m.month DESC, m.total DESC
LIMIT 20;

UPDATE sales SET amount = amount * 1.1 WHERE region = 'north';
DELETE FROM sales WHERE sold_at < '2020-01-01';
