# Sourced by the benchmarks. veth_with_traffic NS PEER makes the network
# namespaces NS and PEER joined by a veth pair (pdp_ip0 in NS, peer0 in
# PEER), both up, with about 100 kB/s towards pdp_ip0 and 20 kB/s from it,
# in frames of an experimental EtherType. The senders' pids are added to
# the caller's `pids` array, for it to stop them.
veth_with_traffic() {
  local ns=$1 peer=$2 sender
  sender="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/send-frames.py"
  ip netns add "$ns"
  ip netns add "$peer"
  ip link add pdp_ip0 netns "$ns" type veth peer name peer0 netns "$peer"
  ip -n "$ns" link set lo up
  ip -n "$ns" link set pdp_ip0 up
  ip -n "$peer" link set peer0 up
  ip netns exec "$peer" /usr/bin/python3 "$sender" peer0 1000 >/dev/null 2>&1 &
  pids+=($!)
  ip netns exec "$ns" /usr/bin/python3 "$sender" pdp_ip0 200 >/dev/null 2>&1 &
  pids+=($!)
}
