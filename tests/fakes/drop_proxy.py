#!/usr/bin/python3
"""A TCP proxy in front of the test MariaDB server that can lose a chosen reply.

    drop_proxy.py --target HOST:PORT

Prints "PORT=<n>" once it listens on 127.0.0.1, then reads commands on standard input, one a
line, and answers each on standard output:

    arm <text>   the next statement whose text contains <text> (a plain query, or the
                 execution of a prepared statement whose text contains it) is forwarded to the
                 server; when the server's reply arrives, the proxy throws it away and closes
                 both sides of that client's connection. Answers "armed".
    cut <text>   the same statement is not forwarded at all: the proxy closes both sides as
                 soon as the client has sent it. Answers "armed".
    disarm       forgets an armed statement. Answers "disarmed".
    status       answers "dropped <n> armed <0|1>".
    quit         stops the proxy.

The server has executed the statement when its reply arrives, so the client meets a lost
connection for a statement the server applied. Only the MySQL packet framing is read; the
bytes are forwarded unchanged.
"""

import argparse
import socket
import sys
import threading

COM_QUERY = 0x03
COM_STMT_PREPARE = 0x16
COM_STMT_EXECUTE = 0x17

lock = threading.Lock()
state = {"armed": None, "dropped": 0}


class Packets:
    """Splits a byte stream into MySQL packets (header: 3-byte length, 1-byte sequence)."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= 4:
            n = int.from_bytes(self.buf[0:3], "little")
            if len(self.buf) < 4 + n:
                break
            out.append((self.buf[3], self.buf[4:4 + n]))
            self.buf = self.buf[4 + n:]
        return out


class Link:
    def __init__(self, client, server):
        self.client = client
        self.server = server
        self.drop_on_reply = False
        self.awaiting_prepare = None  # text of a prepare whose answer is awaited
        self.statements = {}  # prepared statement id -> text
        self.closed = False
        self.guard = threading.Lock()

    def close(self):
        with self.guard:
            if self.closed:
                return
            self.closed = True
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def matches(self, text):
        """The mode of the armed statement when `text` is it ("arm" or "cut"), else None."""
        with lock:
            armed = state["armed"]
            if armed is not None and armed[1] in text:
                state["armed"] = None
                return armed[0]
        return None

    def client_to_server(self):
        packets = Packets()
        try:
            while True:
                data = self.client.recv(65536)
                if not data:
                    break
                cut = False
                for seq, payload in packets.feed(data):
                    if seq != 0 or not payload:
                        continue
                    cmd = payload[0]
                    text = None
                    if cmd == COM_QUERY:
                        text = payload[1:].decode("utf-8", "replace")
                    elif cmd == COM_STMT_PREPARE:
                        self.awaiting_prepare = payload[1:].decode("utf-8", "replace")
                    elif cmd == COM_STMT_EXECUTE and len(payload) >= 5:
                        text = self.statements.get(int.from_bytes(payload[1:5], "little"))
                    mode = self.matches(text) if text is not None else None
                    if mode == "arm":
                        self.drop_on_reply = True
                    elif mode == "cut":
                        cut = True
                if cut:
                    with lock:
                        state["dropped"] += 1
                    break
                self.server.sendall(data)
        except OSError:
            pass
        self.close()

    def server_to_client(self):
        packets = Packets()
        try:
            while True:
                data = self.server.recv(65536)
                if not data:
                    break
                if self.drop_on_reply:
                    with lock:
                        state["dropped"] += 1
                    break
                for _seq, payload in packets.feed(data):
                    if self.awaiting_prepare is not None:
                        if payload and payload[0] == 0x00 and len(payload) >= 5:
                            sid = int.from_bytes(payload[1:5], "little")
                            self.statements[sid] = self.awaiting_prepare
                        self.awaiting_prepare = None
                self.client.sendall(data)
        except OSError:
            pass
        self.close()


def serve(listener, target):
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        try:
            server = socket.create_connection(target)
        except OSError:
            client.close()
            continue
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        link = Link(client, server)
        threading.Thread(target=link.client_to_server, daemon=True).start()
        threading.Thread(target=link.server_to_client, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    args = parser.parse_args()
    host, port = args.target.rsplit(":", 1)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=serve, args=(listener, (host, int(port))), daemon=True).start()
    print("PORT=%d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line.startswith("arm ") or line.startswith("cut "):
            with lock:
                state["armed"] = (line[:3], line[4:])
            print("armed", flush=True)
        elif line == "disarm":
            with lock:
                state["armed"] = None
            print("disarmed", flush=True)
        elif line == "status":
            with lock:
                print("dropped %d armed %d" % (state["dropped"], state["armed"] is not None), flush=True)
        elif line == "quit":
            break
    listener.close()


if __name__ == "__main__":
    main()
