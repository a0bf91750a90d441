#!/usr/bin/python3
"""ports.py: free ports chosen, a taken fixed port named with its holder, and
a port served by another program told apart from one served by ours."""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PORTS = [sys.executable, os.path.join(HERE, "ports.py")]

# A listener on 127.0.0.1:PORT (0: any free one) that prints its port, in a
# process of its own; with "session" it leads a session of its own, as the
# test servers do.
LISTENER = """
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(60)
"""


class Listener:
    def __init__(self, port=0, session=False):
        self.process = subprocess.Popen([sys.executable, "-c", LISTENER, str(port)], stdout=subprocess.PIPE,
                                        text=True, start_new_session=session)
        self.port = int(self.process.stdout.readline())

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read_ports(path):
    with open(path) as f:
        pairs = [line.strip().split("=", 1) for line in f if line.startswith("ORVANE_PORT_")]
    return {key: int(value) for key, value in pairs}


class PortsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        self.listeners = []

    def tearDown(self):
        for listener in self.listeners:
            listener.close()
        self.dir.cleanup()

    def listener(self, port=0, session=False):
        listener = Listener(port, session)
        self.listeners.append(listener)
        return listener

    def run_ports(self, *args):
        return subprocess.run(PORTS + list(args), capture_output=True, text=True, timeout=30)

    def test_choose_gives_each_key_a_free_port_of_its_own(self):
        keys = [f"ORVANE_PORT_K{i}" for i in range(30)]
        write(f"{self.d}/defaults", "ORVANE_TEST_HOST=127.0.0.1\n" + "".join(f"{k}=18000\n" for k in keys))
        self.assertEqual(self.run_ports("choose", f"{self.d}/defaults", f"{self.d}/ports.env").returncode, 0)
        ports = read_ports(f"{self.d}/ports.env")
        self.assertEqual(sorted(ports), sorted(keys))
        self.assertEqual(len(set(ports.values())), len(keys))
        for port in ports.values():
            with socket.socket() as s:
                s.bind(("127.0.0.1", port))  # free: nothing took it

    def test_a_taken_fixed_port_is_named_with_its_holder(self):
        held = self.listener()
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            free = probe.getsockname()[1]
        write(f"{self.d}/defaults", f"ORVANE_PORT_WEB={held.port}\nORVANE_PORT_FREE={free}\n")
        result = self.run_ports("fixed", f"{self.d}/defaults", f"{self.d}/ports.env")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"port {held.port} (ORVANE_PORT_WEB) on 127.0.0.1 is taken by pid {held.process.pid} (python",
                      result.stderr)
        self.assertNotIn(str(free), result.stderr)
        self.assertFalse(os.path.exists(f"{self.d}/ports.env"))

    def test_free_fixed_ports_are_kept(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            free = probe.getsockname()[1]
        write(f"{self.d}/defaults", f"ORVANE_PORT_FREE={free}\n")
        self.assertEqual(self.run_ports("fixed", f"{self.d}/defaults", f"{self.d}/ports.env").returncode, 0)
        self.assertEqual(read_ports(f"{self.d}/ports.env"), {"ORVANE_PORT_FREE": free})

    def test_wait_tells_our_servers_from_another_program(self):
        ours = self.listener(session=True)
        write(f"{self.d}/ours.pid", f"{ours.process.pid}\n")
        write(f"{self.d}/ports.env", f"ORVANE_PORT_OURS={ours.port}\nORVANE_PORT_CLOSED=1\n")
        result = self.run_ports("wait", f"{self.d}/ports.env", self.d, "ours")
        self.assertEqual(result.returncode, 0, result.stderr)

        other = self.listener()  # same session as this test: not one of the servers
        write(f"{self.d}/ports.env", f"ORVANE_PORT_OURS={ours.port}\nORVANE_PORT_OTHER={other.port}\n")
        result = self.run_ports("wait", f"{self.d}/ports.env", self.d, "ours")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(f"port {other.port} (ORVANE_PORT_OTHER) is served by pid {other.process.pid} (python",
                      result.stderr)

    def test_wait_reports_a_server_that_exited(self):
        gone = subprocess.Popen(["/bin/true"], start_new_session=True)
        gone.wait()
        write(f"{self.d}/gone.pid", f"{gone.pid}\n")
        write(f"{self.d}/ports.env", "ORVANE_PORT_X=1\n")
        start = time.monotonic()
        result = self.run_ports("wait", f"{self.d}/ports.env", self.d, "gone")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("gone exited during start-up", result.stderr)
        self.assertLess(time.monotonic() - start, 9)  # at once, not at the end of the wait


if __name__ == "__main__":
    unittest.main()
