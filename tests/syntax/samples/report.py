"""Reads a CSV file of sales and prints a report.

Usage: report.py FILE [--top N]
"""
import argparse
import csv
from collections import defaultdict
from dataclasses import dataclass


@dataclass
class Sale:
    region: str
    amount: float
    units: int = 1


def read_sales(path):
    """Yields one Sale per row; rows without an amount are skipped."""
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if not row.get("amount"):
                continue
            yield Sale(row["region"], float(row["amount"]), int(row.get("units") or 1))


def summarize(sales, top=3):
    totals = defaultdict(float)
    for sale in sales:
        totals[sale.region] += sale.amount * 1.0
    ranked = sorted(totals.items(), key=lambda kv: -kv[1])
    return ranked[:top]


class Report:
    HEADER = '''Region      Total
-----------------'''

    def __init__(self, rows):
        self.rows = rows

    def __str__(self):
        lines = [self.HEADER]
        lines += [f"{region:<10} {total:>8.2f}" for region, total in self.rows]
        return "\n".join(lines)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("file")
    parser.add_argument("--top", type=int, default=3)
    args = parser.parse_args()
    print(Report(summarize(read_sales(args.file), args.top)))  # done
