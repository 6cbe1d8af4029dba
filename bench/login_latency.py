#!/usr/bin/env python3
"""The login from the key press to Online through the window, against the
same two exchanges (the login post and the day's notice) made by libcurl
alone (login-exchanges), against one portal simulator on loopback.

The client runs on a private Xvfb, fresh for each run (its own settings, so
each login is the first of the day and fetches the notice). Its fields are
typed with xdotool; then Return goes to the window from an xdotool that is
already running, and the clock stops when the client's log line "online" is
read from its standard error, stamped as it arrives. Runs alternate between
the client and the reference, after one unmeasured run of each. Prints the
medians and the ratio client/reference against the target 3.

Runs as root, in a network namespace of its own (loopback and a veth pair
that holds the default route), as the end-to-end scripts do: whatever the
client's helper watches or pins is in that namespace only.

Usage: bench/login_latency.py [RUNS] [CLIENT_DIR] [TOOLS_DIR]
  RUNS        measured runs of each (default 10)
  CLIENT_DIR  where quorvel and quorvel-guard are (default build/bin)
  TOOLS_DIR   where portal-sim and login-exchanges are (default build/bin)
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "build", "bin")
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 10
CLIENT_DIR = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else DEFAULT_BIN)
TOOLS_DIR = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else DEFAULT_BIN)
TARGET = 3.0
SERVER = "127.0.71.90"
USER, PASSWORD, UID = "demo", "demo123", 20261222
# The main window (190 dialog units) is far taller than the start-up box
# about an unreadable MAC address, which has the same caption.
MAIN_MIN_HEIGHT = 200
WAIT_SECONDS = 20


def own_network():
    if os.environ.get("QUORVEL_BENCH_OWN_NETWORK"):
        for command in (
            "ip link set lo up",
            "ip link add bench0 type veth peer name bench1",
            "ip address add 10.99.0.1/24 dev bench0",
            "ip link set bench0 up",
            "ip link set bench1 up",
            "ip route add default via 10.99.0.2 dev bench0",
        ):
            subprocess.run(command.split(), check=True)
        return
    if os.geteuid() != 0:
        sys.exit("the bench needs root: its own network namespace and the capture helper")
    env = dict(os.environ, QUORVEL_BENCH_OWN_NETWORK="1")
    os.execvpe("unshare", ["unshare", "--net", "--", sys.executable, __file__] + sys.argv[1:], env)


def wait_for(predicate, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not predicate():
        if time.monotonic() > deadline:
            sys.exit(what)
        time.sleep(0.02)


def start_xvfb(work):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + display
    os.environ.pop("XAUTHORITY", None)
    return xvfb


def start_sim(work):
    accounts = os.path.join(work, "accounts")
    with open(accounts, "w") as f:
        # Plenty of traffic and time: no warning popup comes up.
        f.write(f"{USER} {PASSWORD} uid={UID} mode=1 flux=52428800000 seconds=36000 "
                f"checkout={int(time.time()) + 30 * 86400}\n")
    out = open(os.path.join(work, "sim.out"), "w+")
    sim = subprocess.Popen(
        [os.path.join(TOOLS_DIR, "portal-sim"), "--address", SERVER, "--accounts", accounts,
         "--log", os.path.join(work, "sim.log")],
        stdout=out, stderr=subprocess.STDOUT)

    def listening():
        out.seek(0)
        return "listening on heartbeat" in out.read()

    wait_for(listening, "the portal simulator did not start")
    return sim


def client_env(work, nRun):
    base = os.path.join(work, f"run{nRun}")
    for sub in ("config/quorvel", "home", "run"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    os.chmod(os.path.join(base, "run"), 0o700)
    env = dict(os.environ)
    env.update(XDG_CONFIG_HOME=os.path.join(base, "config"), XDG_RUNTIME_DIR=os.path.join(base, "run"),
               HOME=os.path.join(base, "home"), XDG_CACHE_HOME=os.path.join(base, "home/.cache"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(base, "no-session-bus"),
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(base, "no-system-bus"),
               QT_QPA_PLATFORM="xcb")
    env.pop("SESSION_MANAGER", None)
    return env


class CStampedLines:
    """The client's standard error, each line with the time it was read."""

    def __init__(self, pipe):
        self.m_lines = []
        self.m_lock = threading.Lock()
        self.m_thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.m_thread.start()

    def _read(self, pipe):
        pending = b""
        while True:
            data = os.read(pipe.fileno(), 65536)
            stamp = time.perf_counter_ns()
            if not data:
                return
            pending += data
            *lines, pending = pending.split(b"\n")
            with self.m_lock:
                self.m_lines.extend((stamp, line.decode(errors="replace")) for line in lines)

    def first(self, text, after=0):
        with self.m_lock:
            for stamp, line in self.m_lines:
                if stamp >= after and text in line:
                    return stamp
        return None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def main_window():
    for win in xdotool("search", "--onlyvisible", "--name", "^Quorvel$").split():
        geometry = xdotool("getwindowgeometry", win)
        height = int(geometry.split("Geometry:")[1].split("x")[1]) if "Geometry:" in geometry else 0
        if height >= MAIN_MIN_HEIGHT:
            return win
        # The start-up box about the MAC address: answered.
        xdotool("windowfocus", "--sync", win, "key", "Return")
    return None


def client_run(work, nRun):
    env = client_env(work, nRun)
    client = subprocess.Popen([os.path.join(CLIENT_DIR, "quorvel")], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    log = CStampedLines(client.stderr)
    keys = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        found = []
        wait_for(lambda: found.append(main_window()) or found[-1], "the main window did not appear")
        win = found[-1]
        xdotool("windowfocus", "--sync", win)
        xdotool("type", "--delay", "20", SERVER)
        xdotool("key", "Tab")
        xdotool("type", "--delay", "20", USER)
        xdotool("key", "Tab")
        xdotool("type", "--delay", "20", PASSWORD)
        # Whatever the start left to do is done before the clock starts.
        time.sleep(0.5)
        tStart = time.perf_counter_ns()
        keys.stdin.write(b"key --delay 0 Return\n")
        keys.stdin.flush()
        stamps = []
        wait_for(lambda: stamps.append(log.first("quorvel.shell: online", tStart)) or stamps[-1],
                 "the client did not go online")
        return (stamps[-1] - tStart) / 1e6
    finally:
        keys.stdin.close()
        keys.wait()
        client.terminate()
        client.wait(timeout=WAIT_SECONDS)


def reference_run():
    out = subprocess.run([os.path.join(TOOLS_DIR, "login-exchanges"), SERVER, USER, PASSWORD, "1"],
                         capture_output=True, text=True, check=True).stdout
    return float(out.split()[0])


def main():
    own_network()
    for tool in ("Xvfb", "xdotool"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            sys.exit(f"{tool} is not installed")
    for program in (os.path.join(CLIENT_DIR, "quorvel"), os.path.join(TOOLS_DIR, "portal-sim"),
                    os.path.join(TOOLS_DIR, "login-exchanges")):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build quorvel, portal-sim and login-exchanges")
    with tempfile.TemporaryDirectory(prefix="login_latency.") as work:
        xvfb = start_xvfb(work)
        sim = start_sim(work)
        try:
            client_run(work, 0)
            reference_run()
            clients, references = [], []
            for nRun in range(1, RUNS + 1):
                clients.append(client_run(work, nRun))
                references.append(reference_run())
        finally:
            sim.terminate()
            sim.wait()
            xvfb.terminate()
            xvfb.wait()
    client, reference = statistics.median(clients), statistics.median(references)
    print("login, key press to Online through the window (ms):",
          " ".join(f"{ms:.2f}" for ms in clients))
    print("reference, the login post and the notice by libcurl alone (ms):",
          " ".join(f"{ms:.3f}" for ms in references))
    print(f"median {client:.2f} ms against {reference:.3f} ms: ratio {client / reference:.1f} "
          f"(target at most {TARGET:g})")


if __name__ == "__main__":
    main()
