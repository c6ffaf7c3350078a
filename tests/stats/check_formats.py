#!/usr/bin/python3
"""Checks quibbet-stats output with real parsers: json, csv, and the
Prometheus text exposition format by its rules. Exit 0 when it holds;
otherwise says what is wrong on stderr and exits 1.

  check_formats.py json FILE ROWS TOTAL_KB [TITLE]
  check_formats.py csv FILE ROWS [TITLE]
  check_formats.py waybar FILE [TITLE]
  check_formats.py prometheus FILE [TITLE]
  check_formats.py oneline FILE
  check_formats.py print-match PRINT_FILE JSON_FILE
  check_formats.py cycles-contiguous FILE
  check_formats.py parts-add-up FILE
  check_formats.py roaming-total FILE KB
  check_formats.py only-links FILE LINK...
  check_formats.py last-tick FILE UNIX_SECS|none stale|fresh
  check_formats.py cycle-agrees SUMMARY_FILE CYCLES_FILE AFTER_END_KB
  check_formats.py same-cycle FILE EXPECTED_FILE MONTH_START_DAY
"""
import csv
import html
import json
import math
import re
import sys


def fail(why):
    print("check_formats: " + why, file=sys.stderr)
    sys.exit(1)


LARGEST = 2 ** 63 - 1


def check_traffic(fields, where):
    """Kilobytes and bytes, integers that never go negative or wrap."""
    for key in ("download", "upload", "total"):
        for unit in ("_kb", "_bytes"):
            value = fields.get(key + unit)
            if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= LARGEST:
                fail("%s: %s%s is %r" % (where, key, unit, value))
        if fields[key + "_bytes"] != min(fields[key + "_kb"] * 1024, LARGEST):
            fail("%s: %s_bytes is not 1024 x %s_kb" % (where, key, key))
    if fields["total_kb"] != min(fields["download_kb"] + fields["upload_kb"], LARGEST):
        fail("%s: total is not download + upload" % where)


def check_json(path, rows, total_kb, title=None):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if doc.get("schema") != 1:
        fail("schema is %r" % doc.get("schema"))
    for key, kind in (("program", str), ("version", str), ("view", str), ("generated", int),
                      ("today", str), ("settings", dict), ("cards", list), ("cycle", dict),
                      ("all_time", dict), ("rows", list)):
        if not isinstance(doc.get(key), kind):
            fail("%s is not a %s" % (key, kind.__name__))
    if [c["card"] for c in doc["cards"]] != ["month", "week", "today"]:
        fail("cards are %r" % [c.get("card") for c in doc["cards"]])
    for card in doc["cards"]:
        for key in ("download_mb", "upload_mb", "total_mb", "share_mb"):
            if not isinstance(card[key], (int, float)):
                fail("card %s has no number %s" % (card["card"], key))
        if card["fraction"] is not None and not isinstance(card["fraction"], (int, float)):
            fail("fraction is neither a number nor null")
    for key in ("first_day", "last_day", "level"):
        if not isinstance(doc["cycle"][key], str):
            fail("cycle.%s is no text" % key)
    if set(doc.get("units", {})) != {"kb", "mb", "bytes"}:
        fail("the units are not named: %r" % doc.get("units"))
    if len(doc["rows"]) != rows:
        fail("%d rows, expected %d" % (len(doc["rows"]), rows))
    total = 0
    for row in doc["rows"]:
        where = "row %s" % row["label"]
        check_traffic(row, where)
        check_traffic(row["roaming"], where + " roaming")
        for part in row.get("parts", []):
            check_traffic(part, where + " part")
        total += row["total_kb"]
    if total_kb >= 0 and total != total_kb:
        fail("rows sum to %d kB, expected %d" % (total, total_kb))
    if title is not None and doc["cards"][0]["title"] != title:
        fail("title %r, expected %r" % (doc["cards"][0]["title"], title))


def check_csv(path, rows, title=None):
    with open(path, "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\r\n") or raw.count(b"\n") != raw.count(b"\r\n"):
        fail("lines do not all end with CRLF (RFC 4180)")
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f, strict=True))
    if len(table) != rows + 1:
        fail("%d lines, expected a header and %d" % (len(table), rows))
    width = len(table[0])
    for line in table:
        if len(line) != width:
            fail("a line of %d fields under a header of %d: %r" % (len(line), width, line))
    if title is not None and table[1][1] != title:
        fail("title %r, expected %r" % (table[1][1], title))


def check_waybar(path, title=None):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if text.count("\n") != 1:
        fail("waybar wants one line")
    doc = json.loads(text)
    if set(doc) < {"text", "tooltip", "percentage", "class"}:
        fail("keys %r" % sorted(doc))
    classes = doc["class"] if isinstance(doc["class"], list) else [doc["class"]]
    if classes[0] not in ("normal", "warning", "critical") or classes[1:] not in ([], ["stale"]):
        fail("class %r" % doc["class"])
    if not (isinstance(doc["percentage"], int) and 0 <= doc["percentage"] <= 100):
        fail("percentage %r" % doc["percentage"])
    for key in ("text", "tooltip"):
        # Pango markup: no bare & or < may remain.
        if re.search(r"&(?!(amp|lt|gt|quot|apos);)|<", doc[key]):
            fail("%s is not escaped markup: %r" % (key, doc[key]))
    if title is not None and not html.unescape(doc["tooltip"]).startswith(title + ": "):
        fail("tooltip %r does not start with the title %r" % (doc["tooltip"], title))


METRIC = re.compile(r"[a-zA-Z_:][a-zA-Z0-9_:]*$")
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"')


def parse_labels(text, where):
    labels, pos = {}, 0
    while pos < len(text):
        m = LABEL.match(text, pos)
        if not m:
            fail("%s: bad label at %r" % (where, text[pos:]))
        if m.group(1) in labels:
            fail("%s: label %s twice" % (where, m.group(1)))
        labels[m.group(1)] = re.sub(r"\\(.)", lambda e: "\n" if e.group(1) == "n" else e.group(1),
                                    m.group(2))
        pos = m.end()
        if pos < len(text):
            if text[pos] != ",":
                fail("%s: labels not separated by commas" % where)
            pos += 1
    return labels


def check_prometheus(path, title=None):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if not text.endswith("\n"):
        fail("the exposition must end with a line feed")
    helps, types, seen_families, current = {}, {}, [], None
    samples = []
    for number, line in enumerate(text.split("\n")[:-1], 1):
        where = "line %d" % number
        if line.startswith("#"):
            parts = line.split(" ", 3)
            if len(parts) >= 3 and parts[1] in ("HELP", "TYPE"):
                name = parts[2]
                if not METRIC.match(name):
                    fail("%s: bad metric name %r" % (where, name))
                table = helps if parts[1] == "HELP" else types
                if name in table:
                    fail("%s: second %s for %s" % (where, parts[1], name))
                if name in seen_families:
                    fail("%s: %s after the samples of %s" % (where, parts[1], name))
                table[name] = parts[3] if len(parts) > 3 else ""
                if parts[1] == "TYPE" and table[name] not in (
                        "counter", "gauge", "histogram", "summary", "untyped"):
                    fail("%s: type %r" % (where, table[name]))
            continue
        if not line.strip():
            continue
        m = re.match(r"([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)( -?\d+)?$", line)
        if not m:
            fail("%s: not a sample: %r" % (where, line))
        name, labels, value = m.group(1), parse_labels(m.group(3) or "", where), m.group(4)
        try:
            number_value = float(value)
        except ValueError:
            fail("%s: value %r" % (where, value))
        if name != current:
            if name in seen_families:
                fail("%s: samples of %s are not together" % (where, name))
            seen_families.append(name)
            current = name
        if types.get(name) == "counter":
            if not name.endswith("_total"):
                fail("%s: counter %s does not end in _total" % (where, name))
            if number_value < 0 or math.isnan(number_value):
                fail("%s: counter below zero" % where)
        if name not in helps or name not in types:
            fail("%s: %s has no HELP or TYPE before it" % (where, name))
        samples.append((name, labels, number_value))
    keys = [(n, tuple(sorted(l.items()))) for n, l, _ in samples]
    if len(set(keys)) != len(keys):
        fail("a series appears twice")
    wanted = {"quibbet_received_bytes_total", "quibbet_sent_bytes_total",
              "quibbet_cycle_usage_bytes", "quibbet_limit_bytes", "quibbet_warning_ratio"}
    if not wanted <= {n for n, _, _ in samples}:
        fail("missing %r" % sorted(wanted - {n for n, _, _ in samples}))
    if title is not None:
        titles = [l.get("title") for n, l, _ in samples if n == "quibbet_card_info"]
        if title not in titles:
            fail("title %r not among %r" % (title, titles))


def check_oneline(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if text.count("\n") != 1 or not text.endswith("\n"):
        fail("not one line")
    fields = text[:-1].split(";")
    if fields[0] != "1" or len(fields) != 16:
        fail("fields %r" % fields)


def check_print_match(print_path, json_path):
    """The cards of `widget-host --print`'s last tick against the JSON's."""
    import struct
    with open(print_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    ticks = [i for i, line in enumerate(lines) if line.startswith("tick ")]
    if not ticks:
        fail("the host printed no tick")
    shown = [line.split("\t") for line in lines[ticks[-1] + 1:ticks[-1] + 4]]
    with open(json_path, encoding="utf-8") as f:
        cards = json.load(f)["cards"]
    if len(shown) != 3 or any(len(line) != 6 for line in shown):
        fail("the host's last tick printed %r" % shown)
    for line, card in zip(shown, cards):
        fraction = card["bar"]
        text = card["bar_text"]
        # The number is the bar's exact 32-bit float: printed, it is the text.
        if fraction is not None and "%.4f" % struct.unpack(
                "f", struct.pack("f", fraction))[0] != text:
            fail("card %s: bar %r is not %r" % (card["card"], fraction, text))
        ours = [card["title"], card["download_text"], card["upload_text"], card["total_text"], text]
        theirs = line[:4] + [line[5]]
        if ours != theirs:
            fail("card %s: stats %r, widget %r" % (card["card"], ours, theirs))


def check_cycles_contiguous(path):
    import datetime
    with open(path, encoding="utf-8") as f:
        rows = json.load(f)["rows"]
    day = datetime.date.fromisoformat
    for before, after in zip(rows, rows[1:]):
        if day(after["first_day"]) != day(before["last_day"]) + datetime.timedelta(days=1):
            fail("gap or overlap between %s and %s" % (before["label"], after["label"]))
    for row in rows:
        length = (day(row["last_day"]) - day(row["first_day"])).days + 1
        if not 28 <= length <= 31:
            fail("cycle %s lasts %d days" % (row["label"], length))


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


FIGURES = ("download_kb", "upload_kb", "total_kb", "download_bytes", "upload_bytes", "total_bytes")


def check_parts_add_up(path):
    """With a split, a row's parts (and their roaming) sum to the row."""
    doc = load(path)
    rows = doc["rows"] + [doc["cycle"]["recorded"]]
    for row in rows:
        parts = row.get("parts")
        if parts is None:
            fail("row %s has no parts" % row["label"])
        for key in FIGURES:
            if sum(p[key] for p in parts) != row[key]:
                fail("row %s: the parts' %s add up to %d, not %d"
                     % (row["label"], key, sum(p[key] for p in parts), row[key]))
            if sum(p["roaming"][key] for p in parts) != row["roaming"][key]:
                fail("row %s: the parts' roaming %s do not add up" % (row["label"], key))


def check_roaming_total(path, kb):
    total = sum(row["roaming"]["total_kb"] for row in load(path)["rows"])
    if total != int(kb):
        fail("the rows roamed %d kB, expected %s" % (total, kb))


def check_only_links(path, *names):
    """Every part of every row is one of the named links."""
    for row in load(path)["rows"]:
        for part in row["parts"]:
            if part.get("link") not in names:
                fail("row %s has a part of %r" % (row["label"], part.get("link")))


def check_last_tick(path, tick, freshness):
    import datetime
    last = load(path)["last_tick"]
    if tick == "none":
        if last is not None:
            fail("last_tick is %r for a file without one" % last)
        return
    if last is None or last["unix_secs"] != int(tick):
        fail("last_tick is %r, expected %s" % (last, tick))
    if datetime.datetime.fromisoformat(last["time"]).timestamp() != int(tick):
        fail("last_tick time %r is not %s" % (last["time"], tick))
    if last["stale"] != (freshness == "stale"):
        fail("last_tick stale is %r" % last["stale"])


def check_cycle_agrees(summary_path, cycles_path, ahead_kb):
    summary, cycles = load(summary_path), load(cycles_path)
    cycle = summary["cycle"]
    recorded, after = cycle["recorded"], cycle["after_end"]
    present = cycles["rows"][-1]
    if present["total_kb"] != recorded["total_kb"] or present["label"] != recorded["label"]:
        fail("the present --cycles row %r is not the cycle's recorded %r" % (present, recorded))
    if after["total_kb"] != int(ahead_kb):
        fail("after_end %r, expected %s kB" % (after, ahead_kb))
    card = summary["cards"][0]
    if cycle["used_mb"] != card["total_mb"] or cycles["cycle"]["used_mb"] != card["total_mb"]:
        fail("used %r is not the month card's %r" % (cycle["used_mb"], card["total_mb"]))
    extra = summary["settings"]["extra_mb"]
    down = abs((recorded["download_kb"] + after["download_kb"]) / 1024 + extra)
    up = (recorded["upload_kb"] + after["upload_kb"]) / 1024
    if abs(card["download_mb"] - down) > 0.01 or abs(card["upload_mb"] - up) > 0.01:
        fail("the card %r is not recorded + after_end + extra_mb (%r, %r)" % (card, down, up))


def check_same_cycle(path, expected_path, day):
    doc, expected = load(path), load(expected_path)
    for key in ("first_day", "last_day", "days", "days_left"):
        if doc["cycle"][key] != expected["cycle"][key]:
            fail("cycle %s is %r, expected %r" % (key, doc["cycle"][key], expected["cycle"][key]))
    if doc["settings"]["month_start_day"] != int(day):
        fail("month_start_day %r, expected %s" % (doc["settings"]["month_start_day"], day))


def main():
    kind, path, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "json":
        check_json(path, int(rest[0]), int(rest[1]), rest[2] if len(rest) > 2 else None)
    elif kind == "csv":
        check_csv(path, int(rest[0]), rest[1] if len(rest) > 1 else None)
    elif kind == "waybar":
        check_waybar(path, rest[0] if rest else None)
    elif kind == "prometheus":
        check_prometheus(path, rest[0] if rest else None)
    elif kind == "print-match":
        check_print_match(path, rest[0])
    elif kind == "cycles-contiguous":
        check_cycles_contiguous(path)
    elif kind == "oneline":
        check_oneline(path)
    elif kind == "parts-add-up":
        check_parts_add_up(path)
    elif kind == "roaming-total":
        check_roaming_total(path, rest[0])
    elif kind == "only-links":
        check_only_links(path, *rest)
    elif kind == "last-tick":
        check_last_tick(path, rest[0], rest[1])
    elif kind == "cycle-agrees":
        check_cycle_agrees(path, rest[0], rest[1])
    elif kind == "same-cycle":
        check_same_cycle(path, rest[0], rest[1])
    else:
        fail("unknown kind " + kind)


if __name__ == "__main__":
    main()
