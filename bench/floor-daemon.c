/*
 * floor-daemon: the least that any accounting daemon polling every few
 * seconds must do, as a yardstick for widget-host and vnstatd. Each poll
 * it reads one link's 64-bit counters with one rtnetlink request
 * (RTM_GETSTATS for the link's index: one message out, one in), adds what
 * they grew by to its totals, writes the totals as one page at the start
 * of one plain file (pwrite of a whole page the file already holds, so
 * that no size or extent changes) and makes it durable with one
 * fdatasync; between polls it sleeps in one read of one timerfd. It links
 * the C library only, and it ends on SIGTERM with its default action:
 * every poll is already on disk.
 *
 *   floor-daemon --file PATH [--link NAME] [--secs SECS] [--polls N]
 *
 * The page holds, in the machine's byte order, the magic "qbfloor1" and
 * then as 64-bit unsigned integers: the polls made, the bytes received,
 * the bytes sent, the wall-clock second of the last poll.
 *
 * Built with FLOOR_SQLITE (sqlite-floor-daemon), it keeps the same totals
 * in a SQLite database instead: the least that a daemon keeping every poll
 * in SQLite must do. One row of one table, in pages of 512 bytes, with a
 * write-ahead log synced at each commit (synchronous=FULL) whose blocks
 * are there from the start; each poll is one UPDATE of that row, in a
 * transaction of its own. The database holds the table
 * totals(id = 1, polls, rx_bytes, tx_bytes, at_secs).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#ifdef FLOOR_SQLITE
#include <sqlite3.h>
#define PROGRAM "sqlite-floor-daemon"
#else
#define PROGRAM "floor-daemon"
#endif

#ifndef QUIBBET_VERSION
#define QUIBBET_VERSION "unknown"
#endif

struct options {
    const char *file;
    const char *link;
    double secs;
    unsigned long long polls; /* 0: until stopped */
};

struct totals {
    uint64_t polls, rx_bytes, tx_bytes, at_secs;
};

/* The link as last seen: its index (0 when it could not be found, with
 * said_missing once that was told), and the counters of the last poll
 * (has_counters false until a first reading). */
struct link_state {
    char name[IF_NAMESIZE];
    unsigned index;
    int said_missing, has_counters;
    uint64_t rx_bytes, tx_bytes;
};

static void usage(FILE *out)
{
    fputs("usage: " PROGRAM " --file PATH [--link NAME] [--secs SECS] [--polls N]\n"
          "Polls one link's counters every SECS seconds (default 5) and keeps its totals\n"
#ifdef FLOOR_SQLITE
          "durable in the SQLite database PATH: one netlink request and one UPDATE, synced,\n"
#else
          "durable in one page of PATH: one netlink request, one pwrite and one fdatasync\n"
#endif
          "a poll, asleep on one timerfd in between. NAME defaults to pdp_ip0; --polls\n"
          "stops after N polls (default: run until stopped).\n",
          out);
}

/* Reads the command line into *opts. Returns 0 with *done set when --help
 * or --version answered already, or 2 after a message on bad input. */
static int parse_options(int argc, char **argv, struct options *opts, int *done)
{
    static const struct option longs[] = {
        {"file", required_argument, 0, 'f'}, {"link", required_argument, 0, 'l'},
        {"secs", required_argument, 0, 's'}, {"polls", required_argument, 0, 'n'},
        {"help", no_argument, 0, 'h'},       {"version", no_argument, 0, 'V'},
        {0, 0, 0, 0}};
    char *end;
    int c;
    *opts = (struct options){.file = 0, .link = "pdp_ip0", .secs = 5.0, .polls = 0};
    *done = 0;
    while ((c = getopt_long(argc, argv, "", longs, 0)) != -1) {
        switch (c) {
        case 'f': opts->file = optarg; break;
        case 'l': opts->link = optarg; break;
        case 's':
            errno = 0;
            opts->secs = strtod(optarg, &end);
            if (errno || end == optarg || *end || !(opts->secs >= 0.01 && opts->secs <= 3600)) {
                fprintf(stderr, PROGRAM ": --secs must be seconds from 0.01 to 3600, not '%s'\n", optarg);
                return 2;
            }
            break;
        case 'n':
            errno = 0;
            opts->polls = strtoull(optarg, &end, 10);
            if (errno || end == optarg || *end || optarg[0] == '-') {
                fprintf(stderr, PROGRAM ": --polls must be a whole number, not '%s'\n", optarg);
                return 2;
            }
            break;
        case 'h': usage(stdout); *done = 1; return 0;
        case 'V': printf(PROGRAM " %s\n", QUIBBET_VERSION); *done = 1; return 0;
        default: usage(stderr); return 2;
        }
    }
    if (optind < argc) {
        fprintf(stderr, PROGRAM ": unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    if (!opts->file) {
        fputs(PROGRAM ": --file PATH is needed\n", stderr);
        return 2;
    }
    if (!opts->link[0] || strlen(opts->link) >= IF_NAMESIZE) {
        fprintf(stderr, PROGRAM ": --link must name a link of 1 to %d bytes\n", IF_NAMESIZE - 1);
        return 2;
    }
    return 0;
}

#ifdef FLOOR_SQLITE

/* The log's size from the start: a thousand frames of a 512-byte page
 * (the checkpoint's default), so that no commit grows the file and so no
 * sync also commits a new size and new extents. SQLite reads no frame
 * past the last one written with the log's own salt, so zeros are none. */
enum { LOG_RESERVED_BYTES = 32 + 1000 * (512 + 24), ZEROS_BYTES = 4096 };

struct store {
    sqlite3 *db;
    sqlite3_stmt *update;
};

static int store_failed(const char *path, sqlite3 *db, const char *what)
{
    fprintf(stderr, PROGRAM ": cannot %s %s: %s\n", what, path, db ? sqlite3_errmsg(db) : "out of memory");
    return -1;
}

/* As store_failed, for a store not yet opened whole: it is closed. */
static int open_failed(const char *path, struct store *store, const char *what)
{
    store_failed(path, store->db, what);
    sqlite3_finalize(store->update);
    sqlite3_close(store->db);
    *store = (struct store){0, 0};
    return -1;
}

/* Gives the log its blocks up to LOG_RESERVED_BYTES, written a page at a
 * time (larger writes leave larger folios, each counted whole when one
 * commit dirties a block of it) and synced once. */
static int reserve_log(const char *path)
{
    static const unsigned char zeros[ZEROS_BYTES];
    char log[4096];
    struct stat status;
    if (snprintf(log, sizeof log, "%s-wal", path) >= (int)sizeof log) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(log, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &status) < 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int result = 0;
    for (off_t at = status.st_size; at < LOG_RESERVED_BYTES && !result;) {
        size_t bytes = LOG_RESERVED_BYTES - at < ZEROS_BYTES ? (size_t)(LOG_RESERVED_BYTES - at) : ZEROS_BYTES;
        ssize_t wrote = pwrite(fd, zeros, bytes, at);
        if (wrote <= 0)
            result = -1;
        else
            at += wrote;
    }
    if (!result && status.st_size < LOG_RESERVED_BYTES)
        result = fdatasync(fd);
    close(fd);
    return result;
}

/* Opens the database (made when missing, with its table and row) and
 * reads the totals it holds. Returns 0, or -1 after a message. */
static int open_store(const char *path, struct totals *totals, struct store *store)
{
    static const char schema[] =
        "PRAGMA page_size=512; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS totals(id INTEGER PRIMARY KEY CHECK (id = 1), polls INTEGER NOT NULL,"
        " rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL, at_secs INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO totals VALUES (1, 0, 0, 0, 0);";
    sqlite3_stmt *read = 0;
    *store = (struct store){0, 0};
    memset(totals, 0, sizeof *totals);
    if (sqlite3_open_v2(path, &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0) !=
            SQLITE_OK ||
        sqlite3_exec(store->db, schema, 0, 0, 0) != SQLITE_OK)
        return open_failed(path, store, "open");
    if (sqlite3_prepare_v2(store->db, "SELECT polls, rx_bytes, tx_bytes, at_secs FROM totals WHERE id = 1", -1,
                           &read, 0) != SQLITE_OK ||
        sqlite3_step(read) != SQLITE_ROW) {
        sqlite3_finalize(read);
        return open_failed(path, store, "read");
    }
    totals->polls = (uint64_t)sqlite3_column_int64(read, 0);
    totals->rx_bytes = (uint64_t)sqlite3_column_int64(read, 1);
    totals->tx_bytes = (uint64_t)sqlite3_column_int64(read, 2);
    totals->at_secs = (uint64_t)sqlite3_column_int64(read, 3);
    sqlite3_finalize(read);
    if (reserve_log(path) < 0)
        fprintf(stderr, PROGRAM ": cannot give %s-wal its blocks: %s\n", path, strerror(errno));
    if (sqlite3_prepare_v3(store->db,
                           "UPDATE totals SET polls = ?1, rx_bytes = ?2, tx_bytes = ?3, at_secs = ?4 WHERE id = 1",
                           -1, SQLITE_PREPARE_PERSISTENT, &store->update, 0) != SQLITE_OK)
        return open_failed(path, store, "prepare the update of");
    return 0;
}

/* One transaction of one UPDATE, synced at its commit. Returns 0, or -1
 * after a message. */
static int write_store(struct store *store, const char *path, const struct totals *totals, int first)
{
    (void)first;
    sqlite3_bind_int64(store->update, 1, (sqlite3_int64)totals->polls);
    sqlite3_bind_int64(store->update, 2, (sqlite3_int64)totals->rx_bytes);
    sqlite3_bind_int64(store->update, 3, (sqlite3_int64)totals->tx_bytes);
    sqlite3_bind_int64(store->update, 4, (sqlite3_int64)totals->at_secs);
    int result = sqlite3_step(store->update);
    sqlite3_reset(store->update);
    return result == SQLITE_DONE ? 0 : store_failed(path, store->db, "write");
}

static void close_store(struct store *store)
{
    sqlite3_finalize(store->update);
    sqlite3_close(store->db);
}

#else

enum { PAGE_BYTES = 4096 };
static const char PAGE_MAGIC[8] = {'q', 'b', 'f', 'l', 'o', 'o', 'r', '1'};

struct store {
    int fd;
};

/* Opens the page file (made when missing) and reads the totals it holds.
 * Returns 0, or -1 after a message; a file too short or without the magic
 * starts the totals from zero. */
static int open_store(const char *path, struct totals *totals, struct store *store)
{
    unsigned char page[PAGE_BYTES];
    store->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (store->fd < 0) {
        fprintf(stderr, PROGRAM ": cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    memset(totals, 0, sizeof *totals);
    if (pread(store->fd, page, sizeof page, 0) == (ssize_t)sizeof page && !memcmp(page, PAGE_MAGIC, sizeof PAGE_MAGIC))
        memcpy(totals, page + sizeof PAGE_MAGIC, sizeof *totals);
    return 0;
}

/* Writes the totals as the file's one page and makes it durable: with
 * fdatasync when the page is already there (data only), with fsync the
 * first time (the size too). Returns 0, or -1 after a message. */
static int write_store(struct store *store, const char *path, const struct totals *totals, int first)
{
    unsigned char page[PAGE_BYTES] = {0};
    memcpy(page, PAGE_MAGIC, sizeof PAGE_MAGIC);
    memcpy(page + sizeof PAGE_MAGIC, totals, sizeof *totals);
    ssize_t wrote = pwrite(store->fd, page, sizeof page, 0);
    if (wrote != (ssize_t)sizeof page) {
        if (wrote >= 0)
            errno = EIO;
    } else if ((first ? fsync(store->fd) : fdatasync(store->fd)) == 0) {
        return 0;
    }
    fprintf(stderr, PROGRAM ": cannot write %s: %s\n", path, strerror(errno));
    return -1;
}

static void close_store(struct store *store)
{
    close(store->fd);
}

#endif

/* Opens the rtnetlink socket the polls ask through, connected to the
 * kernel so that a poll is one send and one receive. Returns -1 after a
 * message. */
static int open_netlink(void)
{
    struct sockaddr_nl kernel = {.nl_family = AF_NETLINK};
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0 || connect(fd, (struct sockaddr *)&kernel, sizeof kernel) < 0) {
        fprintf(stderr, PROGRAM ": cannot open an rtnetlink socket: %s\n", strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

/* Asks the kernel for the counters of the link with index `index`.
 * Returns 0 with *rx and *tx set, or a negative errno (-ENODEV when no
 * link has that index). */
static int read_counters(int fd, unsigned index, uint32_t seq, uint64_t *rx, uint64_t *tx)
{
    struct {
        struct nlmsghdr header;
        struct if_stats_msg stats;
    } request = {
        .header = {.nlmsg_len = sizeof request, .nlmsg_type = RTM_GETSTATS, .nlmsg_flags = NLM_F_REQUEST,
                   .nlmsg_seq = seq},
        .stats = {.ifindex = index, .filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64)},
    };
    union {
        struct nlmsghdr header;
        unsigned char bytes[1024];
    } reply;
    if (send(fd, &request, sizeof request, 0) < 0)
        return -errno;
    ssize_t got = recv(fd, &reply, sizeof reply, 0);
    if (got < 0)
        return -errno;
    struct nlmsghdr *header = &reply.header;
    if (!NLMSG_OK(header, (size_t)got))
        return -EPROTO;
    if (header->nlmsg_type == NLMSG_ERROR) {
        const struct nlmsgerr *error = NLMSG_DATA(header);
        return error->error ? error->error : -EPROTO;
    }
    if (header->nlmsg_type != RTM_NEWSTATS)
        return -EPROTO;
    int left = (int)header->nlmsg_len - NLMSG_LENGTH(sizeof(struct if_stats_msg));
    for (struct rtattr *attr = (struct rtattr *)((char *)NLMSG_DATA(header) + NLMSG_ALIGN(sizeof(struct if_stats_msg)));
         RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
        if (attr->rta_type == IFLA_STATS_LINK_64 && RTA_PAYLOAD(attr) >= sizeof(struct rtnl_link_stats64)) {
            struct rtnl_link_stats64 stats;
            memcpy(&stats, RTA_DATA(attr), sizeof stats);
            *rx = stats.rx_bytes;
            *tx = stats.tx_bytes;
            return 0;
        }
    }
    return -EPROTO;
}

/* One poll's reading: adds what the link's counters grew by since the
 * last poll to *totals. A link gone, or back under a new index, is looked
 * up by name again (and said once on stderr); counters that went back
 * (the link made anew) count from zero. */
static void add_growth(int netlink, struct link_state *link, struct totals *totals)
{
    uint64_t rx, tx;
    int result = link->index ? read_counters(netlink, link->index, (uint32_t)totals->polls, &rx, &tx) : -ENODEV;
    if (result == -ENODEV) {
        unsigned index = if_nametoindex(link->name);
        if ((index == 0) != link->said_missing)
            fprintf(stderr, index ? PROGRAM ": link %s found\n" : PROGRAM ": link %s not found\n", link->name);
        link->said_missing = index == 0;
        link->index = index;
        link->has_counters = 0;
        result = index ? read_counters(netlink, index, (uint32_t)totals->polls, &rx, &tx) : -ENODEV;
    }
    if (result < 0) {
        if (result != -ENODEV)
            fprintf(stderr, PROGRAM ": reading %s's counters: %s\n", link->name, strerror(-result));
        return;
    }
    if (link->has_counters) {
        totals->rx_bytes += rx >= link->rx_bytes ? rx - link->rx_bytes : rx;
        totals->tx_bytes += tx >= link->tx_bytes ? tx - link->tx_bytes : tx;
    }
    link->has_counters = 1;
    link->rx_bytes = rx;
    link->tx_bytes = tx;
}

/* Makes the timer that wakes the polls every `secs` seconds. Returns -1
 * after a message. */
static int open_timer(double secs)
{
    long long nanos = (long long)(secs * 1e9);
    struct itimerspec every = {.it_interval = {nanos / 1000000000, nanos % 1000000000}};
    every.it_value = every.it_interval;
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0 || timerfd_settime(fd, 0, &every, 0) < 0) {
        fprintf(stderr, PROGRAM ": cannot set a timer: %s\n", strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char **argv)
{
    struct options opts;
    struct totals totals;
    struct link_state link = {.index = 0, .said_missing = 0, .has_counters = 0};
    int done, status = parse_options(argc, argv, &opts, &done);
    if (status || done)
        return status;
    snprintf(link.name, sizeof link.name, "%s", opts.link);
    struct store store;
    int opened = open_store(opts.file, &totals, &store) == 0;
    int netlink = opened ? open_netlink() : -1;
    int timer = netlink < 0 ? -1 : open_timer(opts.secs);
    status = timer < 0 ? 1 : 0;
    for (unsigned long long made = 0; !status && (!opts.polls || made < opts.polls); ++made) {
        uint64_t expirations;
        if (made && read(timer, &expirations, sizeof expirations) != (ssize_t)sizeof expirations) {
            fprintf(stderr, PROGRAM ": the timer failed: %s\n", strerror(errno));
            status = 1;
            break;
        }
        add_growth(netlink, &link, &totals);
        totals.polls++;
        totals.at_secs = (uint64_t)time(0);
        if (write_store(&store, opts.file, &totals, made == 0) < 0)
            status = 1;
    }
    if (timer >= 0)
        close(timer);
    if (netlink >= 0)
        close(netlink);
    if (opened)
        close_store(&store);
    return status;
}
