-- The statistics database that ships in the widget bundle. The widget copies
-- it into the user's library on its first start and never alters a table.

-- Pages of 512 bytes, SQLite's smallest: a tick changes a few rows, and
-- each page it changes is written whole to the log and synced, so a tick's
-- four pages fill one or two of the file system's 4 KiB blocks instead of
-- the four that SQLite's default 4 KiB pages take (what flash wears by).
PRAGMA page_size = 512;

-- One row per local calendar day: `day` is the Unix time of that day's local
-- midnight, so INSERT OR REPLACE keeps a single running row per day.
CREATE TABLE entries (
    day INTEGER PRIMARY KEY,
    kbUpload INTEGER NOT NULL DEFAULT 0,
    kbDownload INTEGER NOT NULL DEFAULT 0
);

-- The interface counters (kilobytes) at the last sample; always row 1.
CREATE TABLE general (
    id INTEGER PRIMARY KEY,
    ulValue INTEGER NOT NULL DEFAULT 0,
    dlValue INTEGER NOT NULL DEFAULT 0
);

INSERT INTO general (id, ulValue, dlValue) VALUES (1, 0, 0);
