#!/usr/bin/env python3
"""Inventory tracking for a small warehouse.

Reads stock movements from CSV, keeps running totals per location, and reports
items that fall under their reorder point.
"""
from __future__ import annotations

import argparse
import csv
import dataclasses
import datetime as dt
import logging
import re
import sys
from collections import defaultdict
from decimal import Decimal, InvalidOperation
from pathlib import Path
from typing import Iterable, Iterator, NamedTuple, Optional, Protocol

log = logging.getLogger(__name__)

SKU_PATTERN = re.compile(r"^[A-Z]{3}-\d{4}(?:-[A-Z0-9]{2})?$")
DEFAULT_REORDER = 10
__all__ = ["Movement", "Inventory", "main"]


class MovementError(ValueError):
    """A movement row that cannot be applied."""

    def __init__(self, line: int, message: str) -> None:
        super().__init__(f"line {line}: {message}")
        self.line = line


class Movement(NamedTuple):
    sku: str
    location: str
    quantity: int
    unit_cost: Decimal
    at: dt.datetime

    @property
    def value(self) -> Decimal:
        return self.unit_cost * abs(self.quantity)


@dataclasses.dataclass(slots=True)
class StockLevel:
    quantity: int = 0
    value: Decimal = Decimal("0")
    last_change: Optional[dt.datetime] = None
    history: list[int] = dataclasses.field(default_factory=list)

    def apply(self, movement: Movement) -> None:
        if self.quantity + movement.quantity < 0:
            raise MovementError(0, f"stock of {movement.sku} at {movement.location} would go negative")
        self.quantity += movement.quantity
        self.value += movement.value if movement.quantity > 0 else -movement.value
        self.last_change = movement.at
        self.history.append(movement.quantity)


class Reporter(Protocol):
    def report(self, sku: str, location: str, level: StockLevel) -> None: ...


def parse_rows(rows: Iterable[dict[str, str]]) -> Iterator[Movement]:
    for number, row in enumerate(rows, start=2):
        sku = row.get("sku", "").strip().upper()
        if not SKU_PATTERN.match(sku):
            raise MovementError(number, f"bad sku {sku!r}")
        try:
            quantity = int(row["quantity"])
            cost = Decimal(row.get("unit_cost") or "0")
        except (KeyError, ValueError, InvalidOperation) as exc:
            raise MovementError(number, f"bad number: {exc}") from exc
        when = dt.datetime.fromisoformat(row["at"]) if row.get("at") else dt.datetime.now(dt.timezone.utc)
        yield Movement(sku, row.get("location", "main"), quantity, cost, when)


class Inventory:
    """Running stock levels keyed by (sku, location)."""

    reorder_points: dict[str, int]

    def __init__(self, reorder_points: Optional[dict[str, int]] = None):
        self.levels: defaultdict[tuple[str, str], StockLevel] = defaultdict(StockLevel)
        self.reorder_points = dict(reorder_points or {})
        self._errors: list[MovementError] = []

    def __len__(self) -> int:
        return len(self.levels)

    def __contains__(self, key: object) -> bool:
        return key in self.levels

    def __repr__(self) -> str:
        return f"<Inventory {len(self)} positions, {len(self._errors)} errors>"

    def apply_all(self, movements: Iterable[Movement], *, strict: bool = False) -> int:
        applied = 0
        for movement in movements:
            try:
                self.levels[movement.sku, movement.location].apply(movement)
                applied += 1
            except MovementError as err:
                if strict:
                    raise
                log.warning("skipping: %s", err)
                self._errors.append(err)
        return applied

    def total(self, sku: str) -> int:
        return sum(level.quantity for (s, _), level in self.levels.items() if s == sku)

    def below_reorder(self) -> list[tuple[str, int, int]]:
        skus = sorted({sku for sku, _ in self.levels})
        result = []
        for sku in skus:
            point = self.reorder_points.get(sku, DEFAULT_REORDER)
            if (total := self.total(sku)) < point:
                result.append((sku, total, point))
        return result

    def valuation(self) -> Decimal:
        return sum((level.value for level in self.levels.values()), start=Decimal(0))

    def report(self, reporter: Reporter) -> None:
        for (sku, location), level in sorted(self.levels.items()):
            reporter.report(sku, location, level)


class TextReporter:
    def __init__(self, out=sys.stdout, width: int = 60) -> None:
        self.out = out
        self.width = width

    def report(self, sku: str, location: str, level: StockLevel) -> None:
        bar = "#" * min(level.quantity, self.width)
        print(f"{sku:<12} {location:<8} {level.quantity:>6} {bar}", file=self.out)


def load_reorder_points(path: Path) -> dict[str, int]:
    points = {}
    with path.open(encoding="utf-8") as handle:
        for raw in handle:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            sku, _, value = line.partition("=")
            points[sku.strip()] = int(value)
    return points


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("movements", type=Path, nargs="+", help="CSV files of movements")
    parser.add_argument("--reorder", type=Path, help="file of SKU=point lines")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("-v", "--verbose", action="count", default=0)
    return parser


def main(argv: Optional[list[str]] = None) -> int:
    args = build_parser().parse_args(argv)
    logging.basicConfig(level=logging.WARNING - 10 * args.verbose, format="%(levelname)s %(message)s")
    inventory = Inventory(load_reorder_points(args.reorder) if args.reorder else None)
    for path in args.movements:
        with open(path, newline="") as handle:
            try:
                count = inventory.apply_all(parse_rows(csv.DictReader(handle)), strict=args.strict)
            except MovementError as err:
                print(f"{path}: {err}", file=sys.stderr)
                return 2
        log.info("%s: %d movements", path, count)
    inventory.report(TextReporter())
    for sku, total, point in inventory.below_reorder():
        print(f"reorder {sku}: {total} < {point}")
    print(f"valuation: {inventory.valuation():.2f}")
    lam = lambda x, *rest, **kw: (x, rest, kw)
    matrix = [[i * j for j in range(3)] for i in range(3) if i % 2 == 0]
    flags = 0b1010 | 0o17 ^ 0xFF & ~1
    assert lam(1)[0] == 1 and matrix is not None, "sanity"
    match args.verbose:
        case 0:
            pass
        case 1 | 2:
            log.debug("chatty")
        case _:
            log.debug("very chatty %s", flags)
    return 0


async def poll(inventory: Inventory, interval: float = 5.0) -> None:
    import asyncio
    while True:
        await asyncio.sleep(interval)
        async with asyncio.timeout(1):
            log.debug("%r", inventory)


if __name__ == "__main__":
    raise SystemExit(main())
