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
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#ifndef QUIBBET_VERSION
#define QUIBBET_VERSION "unknown"
#endif

enum { PAGE_BYTES = 4096 };
static const char PAGE_MAGIC[8] = {'q', 'b', 'f', 'l', 'o', 'o', 'r', '1'};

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
    fputs("usage: floor-daemon --file PATH [--link NAME] [--secs SECS] [--polls N]\n"
          "Polls one link's counters every SECS seconds (default 5) and keeps its totals\n"
          "durable in one page of PATH: one netlink request, one pwrite and one fdatasync\n"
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
                fprintf(stderr, "floor-daemon: --secs must be seconds from 0.01 to 3600, not '%s'\n", optarg);
                return 2;
            }
            break;
        case 'n':
            errno = 0;
            opts->polls = strtoull(optarg, &end, 10);
            if (errno || end == optarg || *end || optarg[0] == '-') {
                fprintf(stderr, "floor-daemon: --polls must be a whole number, not '%s'\n", optarg);
                return 2;
            }
            break;
        case 'h': usage(stdout); *done = 1; return 0;
        case 'V': printf("floor-daemon %s\n", QUIBBET_VERSION); *done = 1; return 0;
        default: usage(stderr); return 2;
        }
    }
    if (optind < argc) {
        fprintf(stderr, "floor-daemon: unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    if (!opts->file) {
        fputs("floor-daemon: --file PATH is needed\n", stderr);
        return 2;
    }
    if (!opts->link[0] || strlen(opts->link) >= IF_NAMESIZE) {
        fprintf(stderr, "floor-daemon: --link must name a link of 1 to %d bytes\n", IF_NAMESIZE - 1);
        return 2;
    }
    return 0;
}

/* Opens the page file (made when missing) and reads the totals it holds.
 * Returns the descriptor, or -1 after a message; a file too short or
 * without the magic starts the totals from zero. */
static int open_page(const char *path, struct totals *totals)
{
    unsigned char page[PAGE_BYTES];
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "floor-daemon: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    memset(totals, 0, sizeof *totals);
    if (pread(fd, page, sizeof page, 0) == (ssize_t)sizeof page && !memcmp(page, PAGE_MAGIC, sizeof PAGE_MAGIC))
        memcpy(totals, page + sizeof PAGE_MAGIC, sizeof *totals);
    return fd;
}

/* Writes the totals as the file's one page and makes it durable: with
 * fdatasync when the page is already there (data only), with fsync the
 * first time (the size too). Returns 0, or -1 with errno set. */
static int write_page(int fd, const struct totals *totals, int first)
{
    unsigned char page[PAGE_BYTES] = {0};
    memcpy(page, PAGE_MAGIC, sizeof PAGE_MAGIC);
    memcpy(page + sizeof PAGE_MAGIC, totals, sizeof *totals);
    ssize_t wrote = pwrite(fd, page, sizeof page, 0);
    if (wrote != (ssize_t)sizeof page) {
        if (wrote >= 0)
            errno = EIO;
        return -1;
    }
    return first ? fsync(fd) : fdatasync(fd);
}

/* Opens the rtnetlink socket the polls ask through, connected to the
 * kernel so that a poll is one send and one receive. Returns -1 after a
 * message. */
static int open_netlink(void)
{
    struct sockaddr_nl kernel = {.nl_family = AF_NETLINK};
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0 || connect(fd, (struct sockaddr *)&kernel, sizeof kernel) < 0) {
        fprintf(stderr, "floor-daemon: cannot open an rtnetlink socket: %s\n", strerror(errno));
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
            fprintf(stderr, index ? "floor-daemon: link %s found\n" : "floor-daemon: link %s not found\n", link->name);
        link->said_missing = index == 0;
        link->index = index;
        link->has_counters = 0;
        result = index ? read_counters(netlink, index, (uint32_t)totals->polls, &rx, &tx) : -ENODEV;
    }
    if (result < 0) {
        if (result != -ENODEV)
            fprintf(stderr, "floor-daemon: reading %s's counters: %s\n", link->name, strerror(-result));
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
        fprintf(stderr, "floor-daemon: cannot set a timer: %s\n", strerror(errno));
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
    int page = open_page(opts.file, &totals);
    int netlink = page < 0 ? -1 : open_netlink();
    int timer = netlink < 0 ? -1 : open_timer(opts.secs);
    status = timer < 0 ? 1 : 0;
    for (unsigned long long made = 0; !status && (!opts.polls || made < opts.polls); ++made) {
        uint64_t expirations;
        if (made && read(timer, &expirations, sizeof expirations) != (ssize_t)sizeof expirations) {
            fprintf(stderr, "floor-daemon: the timer failed: %s\n", strerror(errno));
            status = 1;
            break;
        }
        add_growth(netlink, &link, &totals);
        totals.polls++;
        totals.at_secs = (uint64_t)time(0);
        if (write_page(page, &totals, made == 0) < 0) {
            fprintf(stderr, "floor-daemon: cannot write %s: %s\n", opts.file, strerror(errno));
            status = 1;
        }
    }
    if (timer >= 0)
        close(timer);
    if (netlink >= 0)
        close(netlink);
    if (page >= 0)
        close(page);
    return status;
}
