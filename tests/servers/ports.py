#!/usr/bin/python3
"""Ports of the loopback test servers: chosen at start, checked after.

  ports.py choose DEFAULTS OUT   free ports on 127.0.0.1, one per ORVANE_PORT_ key
                                 of DEFAULTS, written to OUT as KEY=PORT lines
  ports.py fixed DEFAULTS OUT    the ports of DEFAULTS as they are, once each is
                                 checked free; else names the port and its holder
  ports.py wait PORTS RUN_DIR NAME...
                                 waits (10 s at most) until each port of PORTS but
                                 the closed one listens, served by one of the
                                 servers NAME (pid in RUN_DIR/NAME.pid, each the
                                 leader of its own session)

Exit status: 0 done; 1 a port is taken or still not listening; 2 a port is
served by some other program; 3 a server exited during start-up.
"""
import os
import socket
import sys
import time

HOST = "127.0.0.1"
CLOSED = "ORVANE_PORT_CLOSED"


def read_env(path):
    lines, ports = [], {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith("ORVANE_PORT_") and "=" in line:
                key, value = line.split("=", 1)
                ports[key] = int(value)
    return lines, ports


def write_env(path, lines, ports):
    with open(path + ".tmp", "w") as f:
        f.write("# Written by tests/servers/start.sh for the servers it started.\n")
        for line in lines:
            if not line or line.startswith("#"):
                continue
            key = line.split("=", 1)[0]
            f.write(f"{key}={ports[key]}\n" if key in ports else line + "\n")
    os.rename(path + ".tmp", path)


def listening_inodes():
    """port -> inodes of TCP sockets listening where 127.0.0.1 reaches them."""
    reach = {"0100007F", "00000000", "00000000000000000000000000000000",
             "0000000000000000FFFF00000100007F"}
    found = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for row in f:
                    fields = row.split()
                    address, port = fields[1].split(":")
                    if fields[3] == "0A" and address in reach:
                        found.setdefault(int(port, 16), set()).add(fields[9])
        except OSError:
            pass
    return found


def socket_owners():
    """socket inode -> pids holding it."""
    owners = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    owners.setdefault(target[8:-1], set()).add(int(pid))
        except OSError:
            continue
    return owners


def stat_fields(pid):
    """(name, state, session) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    rest = text[text.rindex(")") + 2:].split()
    return name, rest[0], int(rest[3])


def describe(pids):
    parts = []
    for pid in sorted(pids):
        fields = stat_fields(pid)
        parts.append(f"pid {pid} ({fields[0]})" if fields else f"pid {pid}")
    return ", ".join(parts)


def holders_of(port, inodes=None, owners=None):
    inodes = listening_inodes() if inodes is None else inodes
    owners = socket_owners() if owners is None else owners
    pids = set()
    for inode in inodes.get(port, ()):
        pids |= owners.get(inode, set())
    return pids


def choose(defaults, out):
    lines, ports = read_env(defaults)
    held = []
    for key in ports:  # all held at once, so each key gets a port of its own
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((HOST, 0))
        held.append(s)
        ports[key] = s.getsockname()[1]
    for s in held:
        s.close()
    write_env(out, lines, ports)
    return 0


def fixed(defaults, out):
    lines, ports = read_env(defaults)
    taken = []
    for key, port in ports.items():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((HOST, port))
        except OSError as e:
            pids = holders_of(port)
            who = describe(pids) if pids else "a socket that does not listen"
            taken.append(f"port {port} ({key}) on {HOST} is taken by {who}: {e.strerror}")
        finally:
            s.close()
    if taken:
        print("the test servers cannot start on their fixed ports:", file=sys.stderr)
        for line in taken:
            print("  " + line, file=sys.stderr)
        return 1
    write_env(out, lines, ports)
    return 0


def wait(ports_file, run_dir, names):
    _, ports = read_env(ports_file)
    wanted = {key: port for key, port in ports.items() if key != CLOSED}
    servers = {}
    for name in names:
        with open(os.path.join(run_dir, name + ".pid")) as f:
            servers[name] = int(f.read())
    deadline = time.monotonic() + 10
    while True:
        for name, pid in servers.items():
            fields = stat_fields(pid)
            if fields is None or fields[1] == "Z":
                print(f"{name} exited during start-up", file=sys.stderr)
                return 3
        inodes = listening_inodes()
        missing = [f"{port} ({key})" for key, port in wanted.items() if port not in inodes]
        if not missing:
            owners = socket_owners()
            ours = set(servers.values())
            foreign = []
            for key, port in wanted.items():
                pids = holders_of(port, inodes, owners)
                others = {pid for pid in pids if (stat_fields(pid) or (0, 0, 0))[2] not in ours}
                if others:
                    foreign.append(f"port {port} ({key}) is served by {describe(others)}, not by the test servers")
            if not foreign:
                return 0
            for line in foreign:
                print(line, file=sys.stderr)
            return 2
        if time.monotonic() > deadline:
            print("ports still not listening after 10 s: " + ", ".join(missing), file=sys.stderr)
            return 1
        time.sleep(0.05)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "choose":
        return choose(*args)
    if command == "fixed":
        return fixed(*args)
    if command == "wait":
        return wait(args[0], args[1], args[2:])
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main())
