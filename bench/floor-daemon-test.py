#!/usr/bin/env python3
"""Cases of bench/floor-daemon and bench/sqlite-floor-daemon, one per CTest test:

    floor-daemon-test.py CASE FLOOR_DAEMON

FLOOR_DAEMON is either program; the cases read its totals where it keeps
them (the page file, or the SQLite database).

The cases that poll a link run in a network namespace of their own (made
with `unshare`, as root or in a user namespace), on its loopback link with
traffic sent there: nothing of the machine's own links is read or touched.
Exit status 0 passes, 1 fails (with the reason), 77 skips (no namespace)."""
import os
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

PAGE = 4096
# The SQLite floor's pages, and the log's size from its start.
SQLITE_PAGE = 512
SQLITE_LOG_BYTES = 32 + 1000 * (SQLITE_PAGE + 24)
IN_NAMESPACE = "FLOOR_DAEMON_TEST_NAMESPACE"
PROGRAM = os.path.basename(sys.argv[2]) if len(sys.argv) == 3 else "floor-daemon"
IN_SQLITE = PROGRAM.startswith("sqlite-")


def fail(reason):
    print("FAILED: " + reason, file=sys.stderr)
    sys.exit(1)


def page_of(path):
    """The totals (polls, rx bytes, tx bytes, at secs), or None before the first write."""
    if IN_SQLITE:
        return row_of(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    if len(data) < PAGE or data[:8] != b"qbfloor1":
        return None
    return struct.unpack_from("=4Q", data, 8)


def row_of(path):
    """The SQLite floor's totals, or None before its database has them."""
    if not os.path.exists(path):
        return None
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
            row = db.execute("SELECT polls, rx_bytes, tx_bytes, at_secs FROM totals WHERE id = 1").fetchone()
    except sqlite3.Error:
        return None
    return row if row and row[0] else None


def wait_for(what, check, secs=60):
    """Waits for check() to give a true value (bounded, for a busy machine)."""
    deadline = time.monotonic() + secs
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)


def send_over_loopback(datagrams, size):
    """Sends datagrams to a socket of our own on 127.0.0.1; returns the bytes received."""
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    receiver.bind(("127.0.0.1", 0))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _ in range(datagrams):
        sender.sendto(b"x" * size, receiver.getsockname())
        receiver.recv(size)
    return datagrams * size


def received_on_loopback():
    """The bytes lo received, from /proc/net/dev (sysfs shows the namespace it was mounted in)."""
    with open("/proc/self/net/dev") as f:
        for line in f:
            name, _, counters = line.partition(":")
            if name.strip() == "lo":
                return int(counters.split()[0])
    fail("no lo in /proc/self/net/dev")


def in_own_namespace():
    """Runs this script again in a network namespace of its own, with lo up."""
    if os.environ.get(IN_NAMESPACE):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    flags = ["--net"] if os.geteuid() == 0 else ["--net", "--user", "--map-root-user"]
    probe = subprocess.run(["unshare", *flags, "true"], capture_output=True)
    if probe.returncode != 0:
        print("SKIPPED: cannot make a network namespace: " + probe.stderr.decode().strip())
        sys.exit(77)
    env = dict(os.environ, **{IN_NAMESPACE: "1"})
    sys.exit(subprocess.run(["unshare", *flags, sys.executable, *sys.argv], env=env).returncode)


def counts_the_bytes_of_its_link_into_one_durable_page(floor, work):
    path = os.path.join(work, "floor.page")
    daemon = subprocess.Popen([floor, "--file", path, "--link", "lo", "--secs", "0.05"])
    try:
        first = wait_for("the first poll", lambda: page_of(path))
        sent = send_over_loopback(200, 1000)
        counted = wait_for("the traffic counted", lambda: (p := page_of(path)) and p[1] >= sent and p)
        kernel_rx = received_on_loopback()
        if counted[1] > kernel_rx:
            fail("counted %d bytes received, more than the link's %d" % (counted[1], kernel_rx))
        if counted[0] <= first[0] or counted[3] < first[3]:
            fail("the page did not move on: %s then %s" % (first, counted))
        if IN_SQLITE:
            with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
                shape = (db.execute("PRAGMA page_size").fetchone()[0], db.execute("PRAGMA journal_mode").fetchone()[0])
            if shape != (SQLITE_PAGE, "wal"):
                fail("the database has pages and log %s, not %s" % (shape, (SQLITE_PAGE, "wal")))
            if os.path.getsize(path + "-wal") != SQLITE_LOG_BYTES:
                fail("the log holds %d bytes, not %d" % (os.path.getsize(path + "-wal"), SQLITE_LOG_BYTES))
        elif os.path.getsize(path) != PAGE:
            fail("the file holds %d bytes, not one page" % os.path.getsize(path))
    finally:
        daemon.send_signal(signal.SIGTERM)
        status = daemon.wait()
    if status != -signal.SIGTERM:
        fail("ended with %d, not by SIGTERM" % status)


def keeps_its_totals_across_a_restart(floor, work):
    path = os.path.join(work, "floor.page")
    command = [floor, "--file", path, "--link", "lo", "--secs", "0.01", "--polls", "3"]
    subprocess.run(command, check=True)
    before = page_of(path)
    if not before or before[0] != 3:
        fail("3 polls left %s" % (before,))
    subprocess.run(command, check=True)
    after = page_of(path)
    if after[0] != 6 or after[1] < before[1] or after[2] < before[2]:
        fail("the totals %s did not go on from %s" % (after, before))


def says_once_that_its_link_is_missing_and_goes_on(floor, work):
    path = os.path.join(work, "floor.page")
    run = subprocess.run([floor, "--file", path, "--link", "nosuch0", "--secs", "0.01", "--polls", "4"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("exit status %d" % run.returncode)
    if run.stderr != PROGRAM + ": link nosuch0 not found\n":
        fail("said %r" % run.stderr)
    if page_of(path) is None or page_of(path)[:3] != (4, 0, 0):
        fail("the page holds %s, not 4 polls of nothing" % (page_of(path),))


def answers_bad_options_with_a_message_and_makes_no_file(floor, work):
    path = os.path.join(work, "floor.page")
    bad = [["--secs", "0"], ["--secs", "5s"], ["--secs", "7200"], ["--polls", "-1"], ["--polls", "x"],
           ["--link", "a-name-too-long-for-linux"], ["--link", ""], ["--nonsense"], ["extra"]]
    for options in bad:
        run = subprocess.run([floor, "--file", path, *options], capture_output=True, text=True)
        if run.returncode != 2 or not (run.stderr.startswith(PROGRAM + ": ") or "usage:" in run.stderr):
            fail("%s: exit status %d, said %r" % (options, run.returncode, run.stderr))
        if os.path.exists(path):
            fail("%s made the file" % options)
    run = subprocess.run([floor], capture_output=True, text=True)
    if run.returncode != 2 or "--file PATH is needed" not in run.stderr:
        fail("no --file: exit status %d, said %r" % (run.returncode, run.stderr))
    for option, says in (("--help", "usage: " + PROGRAM), ("--version", PROGRAM + " ")):
        run = subprocess.run([floor, option], capture_output=True, text=True)
        if run.returncode != 0 or not run.stdout.startswith(says):
            fail("%s: exit status %d, said %r" % (option, run.returncode, run.stdout))


CASES = {
    "countsTheBytesOfItsLinkIntoOneDurablePage": (counts_the_bytes_of_its_link_into_one_durable_page, True),
    "keepsItsTotalsAcrossARestart": (keeps_its_totals_across_a_restart, True),
    "saysOnceThatItsLinkIsMissingAndGoesOn": (says_once_that_its_link_is_missing_and_goes_on, True),
    "answersBadOptionsWithAMessageAndMakesNoFile": (answers_bad_options_with_a_message_and_makes_no_file, False),
}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        sys.exit("usage: floor-daemon-test.py {%s} FLOOR_DAEMON" % ",".join(CASES))
    case, needs_namespace = CASES[sys.argv[1]]
    if needs_namespace:
        in_own_namespace()
    with tempfile.TemporaryDirectory() as work:
        case(os.path.abspath(sys.argv[2]), work)
