#!/usr/bin/python3
"""End-to-end tests of velcan serve and velcan bridge over the loopback, on the simulator.

Usage: velcan_network_e2e.py --bin BIN_DIR --not-a-driver DIR CASE, or --list for the cases.

Servers listen on port 0 and the test reads the port from their ready line, so no case holds a
fixed port. Each case has simulator instances of its own (see velcan_e2e.py).
"""

import os
import re
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import subprocess  # noqa: E402
import velcan_e2e  # noqa: E402
from velcan_e2e import NET, LOG_NAMES, Failure, Tool, expect, PROCESS_TIMEOUT  # noqa: E402

BUS = LOG_NAMES[NET]
CONSOLE = re.compile(r"\s([0-9A-F]{3}|[0-9A-F]{8})\s+\[(\d)\]\s+(.*)$")


def foreign_wineservers():
    """The wineservers of this prefix that run in another network namespace than this script:
    wine makes its programs' sockets in the wineserver, where this script cannot reach them."""
    prefix = os.environ.get("WINEPREFIX", "")
    ours = os.readlink("/proc/self/ns/net")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if not comm.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                names = environ.read().split(b"\0")
            if f"WINEPREFIX={prefix}".encode() in names and \
                    os.readlink(f"/proc/{pid}/ns/net") != ours:
                found.append(pid)
        except OSError:
            continue
    return found


def start_stoppable(c, *args, env=None):
    """velcan running until stop(); under wine on a console of its own, which alone can give it
    a Ctrl-C (wine turns no signal into one)."""
    if not c.emulator:
        return c.start(*args, env=env)
    foreign = foreign_wineservers()
    if foreign:
        raise Failure(f"the wineserver of this prefix (pid {', '.join(foreign)}) runs in another "
                      "network namespace, where this script cannot reach its sockets (one left "
                      "from an earlier vel-isolated run?): end it with wineserver -k")
    # The helper's new console has no screen under wine, which says so on the error stream.
    tool = Tool(dict(env or c.env, WINEDEBUG="-all"),
                [*c.emulator, c.console_event, c.velcan, *args], stdin=subprocess.PIPE)
    tool.console = True
    return tool


def start_serve(c, *args, env=None):
    serve = start_stoppable(c, "serve", "--listen", "127.0.0.1:0", *args, NET, env=env)
    serve.wait_for_line("stderr", r"^velcan serve: listening on 127\.0\.0\.1:\d+")
    line = next(l for l in serve.lines["stderr"] if "listening on" in l)
    port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
    return serve, port


def stop(tool):
    if getattr(tool, "console", False):
        tool.process.stdin.write("stop\n")
        tool.process.stdin.flush()
    else:
        tool.process.send_signal(signal.SIGINT)
    code, out, err = tool.finish()
    expect(code == 0, f"{tool.args[1]} exited {code}: {err}")
    return out, err


def frames_of(lines):
    """(ID, data) of each console line of dump or gen -v."""
    found = []
    for line in lines:
        match = CONSOLE.search(line)
        if match:
            found.append((match.group(1), match.group(3).strip()))
    return found


class Client:
    """A socketcand client of the test's own: the bytes it reads are collected on a thread."""

    def __init__(self, port, receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(PROCESS_TIMEOUT)
        self.sock.connect(("127.0.0.1", port))
        self.data = b""
        self.changed = threading.Condition()
        self.reader = None

    def start_reading(self):
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            with self.changed:
                if not chunk:
                    self.data += b"<closed>"
                    self.changed.notify_all()
                    return
                self.data += chunk
                self.changed.notify_all()

    def messages(self):
        with self.changed:
            return re.findall(r"<[^<>]*>", self.data.decode("ascii"))

    def wait_for(self, predicate, what, timeout=PROCESS_TIMEOUT):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                found = re.findall(r"<[^<>]*>", self.data.decode("ascii"))
                if predicate(found):
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise Failure(f"no {what} in {timeout} s: {found[-5:]}")
                self.changed.wait(min(remaining, 0.1))

    def send(self, text):
        self.sock.sendall(text.encode("ascii"))

    def open_raw(self):
        self.start_reading()
        self.send(f"< open {BUS} >< rawmode >")
        self.wait_for(lambda m: m[:3] == ["< hi >", "< ok >", "< ok >"], "greeting and two oks")

    def close(self):
        self.sock.close()


def case_serve_python_can(c):
    """python-can's socketcand interface sends a frame that dump shows and receives one that
    velcan send puts on the net, with the driver's time stamp; the server counts both."""
    import can
    serve, port = start_serve(c)
    dump = c.start_dump("-n", "1", NET)
    bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel=BUS)
    try:
        bus.send(can.Message(arbitration_id=0x123, data=[0xDE, 0xAD, 0xBE, 0xEF],
                             is_extended_id=False))
        code, out, err = dump.finish()
        expect(code == 0 and frames_of(out) == [("123", "DE AD BE EF")], f"{out} {err}")
        before = time.time()
        c.ok("send", NET, "1ABCDEF0#0102", "7FF#")
        got = [bus.recv(PROCESS_TIMEOUT) for _ in range(2)]
    finally:
        bus.shutdown()
    expect(None not in got, f"python-can received {got}")
    expect([(m.arbitration_id, bytes(m.data)) for m in got] ==
           [(0x1ABCDEF0, b"\x01\x02"), (0x7FF, b"")], f"python-can received {got}")
    expect(all(abs(m.timestamp - before) < 60 for m in got), f"stamps {got} vs {before}")
    _, err = stop(serve)
    expect(any(re.search(r"left: 2 frames to it, 1 from it, 0 lost, 0 bad messages", l)
               for l in err), f"serve: {err}")
    expect(err[-1] == "velcan serve: 1 client (0 refused), 2 frames to them, 1 from them, "
           "0 lost, 0 bad messages", f"serve: {err}")


def case_serve_remote_frames(c):
    """A remote frame reaches a raw client as `< rtr ID SECONDS.MICROS DLC >`; python-can 4.1's
    client, which reads `< frame >` only, gets the data frames around it. The server counts the
    frames that went out to each client, and the remote ones among them."""
    import can
    serve, port = start_serve(c)
    raw = Client(port)
    raw.open_raw()
    bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel=BUS)
    try:
        c.ok("send", NET, "123#11", "7FF#R2", "124#22")
        got = [bus.recv(PROCESS_TIMEOUT) for _ in range(2)]
        extra = bus.recv(0.5)
    finally:
        bus.shutdown()
    expect([(m.arbitration_id, bytes(m.data)) for m in got if m] == [(0x123, b"\x11"),
                                                                   (0x124, b"\x22")] and
           extra is None, f"python-can received {got} then {extra}")
    found = raw.wait_for(lambda m: sum("frame" in x or "rtr" in x for x in m) >= 3, "3 frames")
    frames = [re.sub(r" \d+\.\d{6} ", " T ", x) for x in found if "frame" in x or "rtr" in x]
    expect(frames == ["< frame 123 T 11 >", "< rtr 7FF T 2 >", "< frame 124 T 22 >"],
           f"raw client: {frames}")
    raw.close()
    _, err = stop(serve)
    left = [line for line in err if "left: " in line]
    expect(len(left) == 2 and all("left: 3 frames to it, 1 of them remote (< rtr >), 0 from it"
                                  in line for line in left), f"serve: {err}")
    expect(err[-1].startswith("velcan serve: 2 clients (0 refused), 6 frames to them, 2 of them "
                              "remote (< rtr >), 0 from them"), f"serve: {err}")


def case_serve_protocol(c):
    """Echo, control mode's statistics, a bus that is not served, commands before open, and
    one client's frame reaching another client but not itself."""
    serve, port = start_serve(c)
    a = Client(port)
    a.start_reading()
    a.send("< echo >< rawmode >< open can9 >< statistics 10 >")
    a.wait_for(lambda m: len(m) >= 5, "five answers")
    found = a.messages()
    expect(found[:3] == ["< hi >", "< echo >", "< error no bus is open (open BUS first) >"] and
           found[3].startswith("< error no bus 'can9' here; buses: virt1_ch1_27") and
           found[4] == "< error no bus is open (open BUS first) >", f"{found}")
    a.send(f"< open {NET} >< open {BUS} >< rawmode >")
    a.wait_for(lambda m: len(m) >= 8, "answers to open")
    expect(a.messages()[5:8] == ["< ok >", "< error a bus is open already >", "< ok >"],
           f"{a.messages()}")
    b = Client(port)
    b.open_raw()
    b.send("< send 321 2 ca fe >< send 1FFFFFFF 0 >")
    a.wait_for(lambda m: sum(x.startswith("< frame ") for x in m) >= 2, "b's frames at a")
    frames_a = [re.sub(r" \d+\.\d{6} ", " T ", x) for x in a.messages() if "frame" in x]
    expect(frames_a == ["< frame 321 T CAFE >", "< frame 1FFFFFFF T  >"], f"{frames_a}")
    b.send("< controlmode >< statistics 20 >")
    b.wait_for(lambda m: any(x.startswith("< stat ") for x in m), "statistics")
    stat = next(x for x in b.messages() if x.startswith("< stat "))
    expect(stat == "< stat 0 0 2 2 >", f"b's statistics: {stat}")
    expect(not any("frame" in x for x in b.messages()), f"b got its own frames: {b.messages()}")
    a.close()
    b.close()
    stop(serve)


def case_serve_fd_not_carried(c):
    """socketcand has no FD frame: a raw client gets the net's classic frames, and each FD frame
    it could not be given is counted in its line and told once, never passed on in part."""
    serve, port = start_serve(c)
    a = Client(port)
    a.open_raw()
    c.ok("send", NET, "123##1DEADBEEF", "321#CAFE", "456##0" + "00" * 64, "654#01")
    a.wait_for(lambda m: sum(x.startswith("< frame ") for x in m) >= 2, "the classic frames")
    frames = [re.sub(r" \d+\.\d{6} ", " T ", x) for x in a.messages() if "frame" in x]
    expect(frames == ["< frame 321 T CAFE >", "< frame 654 T 01 >"], f"{frames}")
    _, err = stop(serve)
    a.close()
    notices = [l for l in err if "are not carried" in l]
    expect(len(notices) == 1, f"the first FD frame told once: {err}")
    left = next(l for l in err if " left: " in l)
    expect(left.endswith(", 2 CAN FD frames not carried (socketcand's protocol has none)"),
           f"{left}")


def case_serve_malformed_flood(c):
    """A flood of malformed messages gets one error each, moves nothing onto the net, and
    leaves the client able to send a good frame after it; the server counts them."""
    serve, port = start_serve(c)
    dump = c.start_dump("-n", "1", NET)
    a = Client(port)
    a.open_raw()
    bad = ["< send 123 >", "junk", "< send 800 1 00 >", "< send 123 2 1 >", "<" + "x" * 600 + ">",
           "< sendrtr 12345678901 0 >", "< open x >", "< statistics 10 >", "< send 123 1 100 >",
           "< frobnicate >"]
    rounds = 500
    a.send("".join(bad) * rounds + "< send 42 1 7 >")
    expected_errors = len(bad) * rounds
    a.wait_for(lambda m: sum(x.startswith("< error") for x in m) >= expected_errors,
               f"{expected_errors} errors")
    code, out, err = dump.finish()
    expect(code == 0 and frames_of(out) == [("042", "07")], f"dump: {out} {err}")
    errors = [x for x in a.messages() if x.startswith("< error")]
    expect(len(errors) == expected_errors, f"{len(errors)} errors")
    a.close()
    _, err = stop(serve)
    expect(f"0 lost, {expected_errors} bad messages" in err[-1], f"serve: {err[-3:]}")


def case_serve_client_killed(c):
    """A client killed in the middle of a message sends nothing of it; the server notes it and
    goes on serving."""
    serve, port = start_serve(c)
    dump = c.start_dump("-n", "1", NET)
    code = (f"import socket, os, signal\n"
            f"s = socket.create_connection(('127.0.0.1', {port}))\n"
            f"s.sendall(b'< open {BUS} >< rawmode >< send 111 2 11 ')\n"
            f"assert s.recv(100)\n"
            f"os.kill(os.getpid(), signal.SIGKILL)\n")
    killed = velcan_e2e.Tool(c.env, [sys.executable, "-c", code])
    status, _, err = killed.finish()
    expect(status == -signal.SIGKILL, f"the client ended {status}: {err}")
    serve.wait_for_line("stderr", r"left in the middle of a message")
    b = Client(port)
    b.open_raw()
    b.send("< send 222 1 22 >")
    code, out, err = dump.finish()
    expect(code == 0 and frames_of(out) == [("222", "22")], f"dump: {out} {err}")
    b.close()
    stop(serve)


def case_serve_slow_client(c):
    """A client that does not read loses frames beyond its queue, and is told exactly how many;
    a client that reads gets every frame in order meanwhile."""
    count = 6000
    env = dict(c.env, VELSIM_PACING="1")
    serve, port = start_serve(c, "--queue", "50", env=env)
    slow = Client(port, receive_buffer=4096)
    slow.send(f"< open {BUS} >< rawmode >")
    greeting = b""
    while greeting.count(b">") < 3:
        greeting += slow.sock.recv(1)  # byte by byte: nothing of the frames is taken
    expect(greeting == b"< hi >< ok >< ok >", f"the slow client's greeting: {greeting}")
    # From here the slow client's socket is left unread until the net is quiet.
    fast = Client(port)
    fast.open_raw()
    gen = c.start("gen", "-I", "100", "-L", "2", "-D", "i", "-r", "0", "-n", str(count), "-v",
                  NET, env=env)
    code, sent_lines, err = gen.finish(timeout=120)
    expect(code == 0, f"gen: {err}")
    sent = frames_of(sent_lines)
    expect(len(sent) == count, f"gen sent {len(sent)}")
    got = fast.wait_for(lambda m: sum("frame" in x for x in m) >= count, "every frame at fast")
    fast_frames = [(x.split()[2], x.split()[4]) for x in got if x.startswith("< frame")]
    expect(fast_frames == [(i, d.replace(" ", "")) for i, d in sent], "fast client's frames")
    slow.start_reading()
    # A marker sent while the slow client's queue is still full is lost like any frame, and
    # counted: markers go out until one arrives.
    markers = 0
    while True:
        c.ok("send", NET, "7FF#FF")
        markers += 1
        try:
            got = slow.wait_for(lambda m: "< frame 7FF" in " ".join(m), "a marker", timeout=1)
            break
        except Failure:
            expect(markers < 60, "no marker reached the slow client")
    lost = sum(int(re.match(r"< error (\d+) frames? lost >", x).group(1))
               for x in got if x.startswith("< error"))
    frames = [x for x in got if x.startswith("< frame 100 ")]
    expect(lost > 0, f"the slow client lost nothing: {len(frames)} frames")
    expect(len(frames) + lost + 1 == count + markers,
           f"{len(frames)} frames + {lost} lost + a marker != {count} + {markers} markers")
    order = {d.replace(" ", ""): n for n, (_, d) in enumerate(sent)}
    positions = [order[x.split()[4]] for x in frames]
    expect(positions == sorted(set(positions)), "the slow client's frames out of order")
    fast.close()
    slow.close()
    _, err = stop(serve)
    expect(any(f"{lost} lost" in l for l in err if "left:" in l), f"serve: {err}")


def case_serve_idle_clients(c):
    """Connections that never open a bus hold every place only for the 10 s a client has to open
    one: then each is told why and closed, and a good client is served again."""
    serve, port = start_serve(c, "--max-clients", "2")
    idle = [Client(port) for _ in range(2)]
    idle[1].start_reading()
    idle[1].send("< echo >")  # talking, but opening nothing, does not keep the place either
    for client in idle:
        if not client.reader:
            client.start_reading()
    refused = Client(port)
    refused.start_reading()
    refused.wait_for(lambda m: m[:1] == ["< error too many clients (2) >"], "the refusal")
    for client in idle:
        got = client.wait_for(lambda m: "<closed>" in client.data.decode("ascii") and len(m) >= 2,
                              "sending away", timeout=30)
        got = [m for m in got if m != "<closed>"]
        expect(got[0] == "< hi >" and got[-1] == "< error no bus opened within 10 s >", f"{got}")
    good = Client(port)
    good.open_raw()
    good.close()
    _, err = stop(serve)
    expect(sum("opened no bus within 10 s, sent away" in l for l in err) == 2, f"serve: {err}")


def case_serve_statistics_unread(c):
    """A control-mode client that asks for statistics every millisecond and reads nothing costs
    the server a bounded queue: the rounds it has no room for are dropped and counted, and it
    gets them again once it reads."""
    serve, port = start_serve(c)
    greedy = Client(port, receive_buffer=4096)
    # Answers to a burst of bad messages fill the socket's buffers at once, so that the rounds
    # find the queue full from the start, however slowly the server runs.
    bursts = 20000
    greedy.send(f"< open {BUS} >< controlmode >< statistics 1 >" + "<x>" * bursts)
    time.sleep(3)
    greedy.start_reading()
    greedy.wait_for(lambda m: sum(x.startswith("< error") for x in m) == bursts and
                    m[-1].startswith("< stat "), "every error and statistics again")
    greedy.close()
    _, err = stop(serve)
    left = next((l for l in err if " left: " in l), "")
    dropped = re.search(rf" {bursts} bad messages, (\d+) answers dropped unread$", left)
    expect(dropped and int(dropped.group(1)) > 0, f"serve: {left}")


def bridged_pair(c):
    """Instance A serves NET, instance B bridges its NET to it; returns both environments and
    the two processes."""
    env_a = dict(c.env, VELSIM_INSTANCE=c.instance + "-a", VELSIM_PACING="1")
    env_b = dict(c.env, VELSIM_INSTANCE=c.instance + "-b", VELSIM_PACING="1")
    c.instances = [env_a["VELSIM_INSTANCE"], env_b["VELSIM_INSTANCE"]]
    serve, port = start_serve(c, env=env_a)
    return env_a, env_b, serve, port


def case_bridge_both_ways(c):
    """Two simulator instances joined by serve on one and bridge on the other carry frames both
    ways, in order, none lost, none echoed back."""
    count = 400
    env_a, env_b, serve, port = bridged_pair(c)
    bridge = c.start("bridge", NET, f"socketcand://127.0.0.1:{port}/{BUS}", env=env_b)
    bridge.wait_for_line("stderr", r"^velcan bridge: linked ")
    dump_a = c.start_dump("-n", str(2 * count), NET, env=env_a)
    dump_b = c.start_dump("-n", str(2 * count), NET, env=env_b)
    gens = [c.start("gen", "-I", ident, "-L", "4", "-D", "i", "-r", "0", "-n", str(count),
                    "-v", NET, env=env) for ident, env in (("100", env_a), ("200", env_b))]
    sent = {}
    for ident, gen in zip(("100", "200"), gens):
        code, out, err = gen.finish(timeout=120)
        expect(code == 0, f"gen: {err}")
        sent[ident] = [d for _, d in frames_of(out)]
    for name, dump in (("A", dump_a), ("B", dump_b)):
        code, out, err = dump.finish(timeout=120)
        expect(code == 0, f"dump {name}: {err}")
        frames = frames_of(out)
        for ident in ("100", "200"):
            got = [d for i, d in frames if i == ident]
            expect(got == sent[ident], f"{ident} on {name}: {len(got)} of {count}, in order: "
                   f"{got == sent[ident][:len(got)]}")
    _, err = stop(bridge)
    expect(err[-1] == f"velcan bridge: {count} frames to the remote bus, {count} from it, 0 lost "
           "(0 while the link was down, 0 the link was too slow for, 0 by the driver)", f"{err}")
    stop(serve)


def case_bridge_fd_not_carried(c):
    """The bridge carries the local net's classic frames and counts its FD frames as not
    carried, in the summary and once on stderr."""
    env_a, env_b, serve, port = bridged_pair(c)
    bridge = c.start("bridge", NET, f"socketcand://127.0.0.1:{port}/{BUS}", env=env_b)
    bridge.wait_for_line("stderr", r"^velcan bridge: linked ")
    dump_a = c.start_dump("-n", "2", NET, env=env_a)
    c.ok("send", NET, "123##1DEADBEEF", "321#CAFE", "456##0" + "00" * 12, "654#01", env=env_b)
    code, out, err = dump_a.finish(timeout=120)
    expect(code == 0 and frames_of(out) == [("321", "CA FE"), ("654", "01")], f"{out} {err}")
    _, err = stop(bridge)
    expect(sum("are not carried" in l for l in err) == 1, f"told once: {err}")
    expect(err[-1].endswith("by the driver), 2 CAN FD frames not carried"), f"{err}")
    stop(serve)


class Proxy:
    """A TCP relay between the bridge and the server that the test can cut and restore."""

    def __init__(self, port):
        self.target = port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.up = threading.Event()
        self.up.set()
        self.lock = threading.Lock()
        self.open = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            if not self.up.is_set():
                client.close()  # the link is cut: the bridge's attempt fails at once
                continue
            server = socket.create_connection(("127.0.0.1", self.target))
            with self.lock:
                self.open += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._relay, args=(a, b), daemon=True).start()

    @staticmethod
    def _relay(source, sink):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                sink.sendall(chunk)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        self.up.clear()
        with self.lock:
            for s in self.open:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.open = []

    def restore(self):
        self.up.set()


def case_bridge_link_cut(c):
    """Under traffic, the link is cut and restored: the bridge says so, connects again, and
    counts the frames it lost while down; what arrives is in order and resumes after."""
    count = 3000
    env_a, env_b, serve, port = bridged_pair(c)
    proxy = Proxy(port)
    bridge = c.start("bridge", "--max-retry", "200", NET,
                     f"socketcand://127.0.0.1:{proxy.port}/{BUS}", env=env_b)
    bridge.wait_for_line("stderr", r"^velcan bridge: linked ")
    dump_a = c.start_dump(NET, env=env_a)
    gen = c.start("gen", "-I", "300", "-L", "4", "-D", "i", "-g", "1", "-n", str(count), "-v",
                  NET, env=env_b)
    dump_a.wait_for_line("stdout", r" 300 ")
    proxy.cut()
    bridge.wait_for_line("stderr", r"^velcan bridge: link down")
    bridge.wait_for_line("stderr", r"^velcan bridge: cannot link to ")
    proxy.restore()
    bridge.wait_for_line("stderr", r"frames from the net lost while the link was down")
    code, out, err = gen.finish(timeout=120)
    expect(code == 0, f"gen: {err}")
    sent = [d for _, d in frames_of(out)]
    # The last frame crosses too once the link is back: dump waits for it, then ends.
    dump_a.wait_for_line("stdout", re.escape(sent[-1]) + "$")
    _, err_bridge = stop(bridge)
    out_a, _ = stop(dump_a)
    got = [d for i, d in frames_of(out_a) if i == "300"]
    positions = [sent.index(d) for d in got]
    expect(positions == sorted(positions) and len(set(positions)) == len(positions),
           "frames across the link out of order or twice")
    lost = int(re.search(r"(\d+) while the link was down", err_bridge[-1]).group(1))
    expect(lost > 0, f"the bridge counted no loss: {err_bridge}")
    expect(len(got) + lost <= count, f"{len(got)} arrived + {lost} lost > {count}")
    missing = count - len(got)
    expect(missing >= lost, f"{missing} missing, {lost} counted")
    expect(positions[-1] == count - 1, "the traffic did not resume after the link came back")
    stop(serve)


def case_bridge_to_linux(c):
    """Windows: velcan.exe bridge joins a bus under wine to a Linux velcan serve's bus: frames
    cross both ways, in order, none lost, none echoed back."""
    count = 100
    if not c.native_bin or not os.path.exists(os.path.join(c.native_bin, "velcan")):
        raise Failure(f"bridge_to_linux needs a Linux velcan in --native-bin: {c.native_bin!r}")
    linux = velcan_e2e.Case(c.native_bin, c.not_a_driver, "net-" + c.instance)
    env_linux = dict(linux.env, VELSIM_INSTANCE=c.instance + "-linux", VELSIM_PACING="1")
    env_wine = dict(c.env, VELSIM_INSTANCE=c.instance + "-wine", VELSIM_PACING="1")
    c.instances = [env_wine["VELSIM_INSTANCE"]]
    linux.instance = env_linux["VELSIM_INSTANCE"]
    try:
        serve, port = start_serve(linux, env=env_linux)
        bridge = start_stoppable(c, "bridge", NET, f"socketcand://127.0.0.1:{port}/{BUS}",
                                 env=env_wine)
        bridge.wait_for_line("stderr", r"^velcan bridge: linked ")
        dump_linux = linux.start_dump("-n", str(2 * count), NET, env=env_linux)
        dump_wine = c.start_dump("-n", str(2 * count), NET, env=env_wine)
        gens = [(ident, tool.start("gen", "-I", ident, "-L", "4", "-D", "i", "-r", "0", "-n",
                                   str(count), "-v", NET, env=env))
                for ident, tool, env in (("100", linux, env_linux), ("200", c, env_wine))]
        sent = {}
        for ident, gen in gens:
            code, out, err = gen.finish(timeout=120)
            expect(code == 0, f"gen {ident}: {err}")
            sent[ident] = [d for _, d in frames_of(out)]
            expect(len(sent[ident]) == count, f"gen {ident} sent {len(sent[ident])}")
        for name, dump in (("Linux", dump_linux), ("wine", dump_wine)):
            code, out, err = dump.finish(timeout=120)
            expect(code == 0, f"dump on {name}: {err}")
            frames = frames_of(out)
            for ident in ("100", "200"):
                got = [d for i, d in frames if i == ident]
                expect(got == sent[ident], f"{ident} on {name}: {len(got)} of {count}")
        _, err = stop(bridge)
        expect(err[-1] == f"velcan bridge: {count} frames to the remote bus, {count} from it, "
               "0 lost (0 while the link was down, 0 the link was too slow for, 0 by the driver)",
               f"{err}")
        stop(serve)
    finally:
        linux.cleanup()


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}
# Run by the Windows build alone, which names its cases itself.
WINDOWS_ONLY = {"bridge_to_linux"}


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(name for name in CASES if name not in WINDOWS_ONLY))
        return 0
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--not-a-driver", required=True)
    parser.add_argument("--emulator", default="",
                        help="';'-separated command that runs the programs of a cross build")
    parser.add_argument("--console-event", default="",
                        help="Windows: the helper that sends a program's console Ctrl-C")
    parser.add_argument("--native-bin", default="",
                        help="Windows: the folder of a Linux velcan, for bridge_to_linux")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    c = velcan_e2e.Case(args.bin, args.not_a_driver, "net-" + args.case,
                        [word for word in args.emulator.split(";") if word], args.console_event)
    c.native_bin = args.native_bin
    c.instances = []
    try:
        CASES[args.case](c)
    except Failure as failure:
        print(f"FAILED {args.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        c.cleanup()
        for instance in c.instances:
            c.instance = instance
            c.cleanup()
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
