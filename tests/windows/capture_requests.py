"""Records every datagram sent to the group 224.0.0.1, port 13579, that
reaches the namespace it runs in, one line of hex per datagram, so that two
runs of the finder can be compared byte for byte.

usage: capture_requests.py OUTPUT INTERFACE_ADDRESS...

It joins the group on each interface address given and writes "ready" on
standard output once it listens; it ends on SIGTERM.  Every datagram read is
bounded (65535 bytes).
"""
import signal
import socket
import sys


def main():
    output, addresses = sys.argv[1], sys.argv[2:]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 13579))
    for address in addresses:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton("224.0.0.1") + socket.inet_aton(address))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(output, "w", buffering=1) as out:
        print("ready", flush=True)
        while True:
            data, _ = s.recvfrom(65535)
            out.write(data.hex() + "\n")


if __name__ == "__main__":
    main()
