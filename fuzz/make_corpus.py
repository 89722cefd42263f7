#!/usr/bin/env python3
"""Writes the committed seed corpus of the fuzz harnesses: one file per
interesting input.  Inputs the fuzzers find later are added beside them by
hand (crash-*, as libFuzzer names them) and never removed.

A record is: flags, 16-bit little-endian length, bytes.  Flags: 1 second
link, 2 stamp this run's SessionId, 4 stamp the awaited type (and a search's
class bytes), 8 stamp the address the receiver looks for."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
LINK2, SESSION, TYPE, ADDRESS = 1, 2, 4, 8


def record(data, flags=SESSION | TYPE):
    return bytes([flags]) + struct.pack('<H', len(data)) + data


def text(value, width):
    raw = value.encode() if isinstance(value, str) else value
    return (raw + b'\0' * width)[:width]


def search_reply(name=b'NVR', address=(192, 168, 0, 20), dhcp=b'1', length=None,
                 netmask='255.255.255.0', gateway='192.168.0.1', model='QX', mac='00:1c',
                 nul=True):
    b = bytearray(328)
    b[0] = 0x08
    b[11:17] = b'\x51\x58\x00\x00\x00\x01'
    b[17:21] = bytes(address)
    b[21:22] = dhcp
    fill = (lambda v, w: text(v, w)) if nul else (lambda v, w: (v.encode() * w)[:w])
    b[24:40] = fill(netmask, 16)
    b[40:56] = fill(gateway, 16)
    b[56], b[57] = 1, 8
    b[68:132] = fill(model, 64)
    b[132:196] = fill(mac, 64)
    b[196:260] = fill('HW 1', 64)
    b[260:324] = fill('FW 2', 64)
    b[324:328] = struct.pack('<I', len(name) if length is None else length)
    return bytes(b) + name


def answer(kind, address=(10, 0, 0, 20), verdict=1, size=32):
    b = bytearray(size)
    b[0] = kind
    if size > 20:
        b[17:21] = bytes(address)
    if size > 28:
        b[28] = verdict
    return bytes(b)


SEARCH = {
    'well_formed': record(search_reply()),
    'both_links_same_address': record(search_reply()) + record(search_reply(), SESSION | TYPE | LINK2),
    'answered_twice': record(search_reply()) * 2,
    'name_length_zero': record(search_reply(length=0)),
    'zero_byte_in_name': record(search_reply(name=b'Front\0door')),
    'name_length_huge': record(search_reply(length=0xFFFFFFFF)),
    'name_longer_than_field': record(search_reply(name=b'N' * 1000)),
    'cut_before_class_bytes': record(search_reply()[:40]),
    'cut_inside_model': record(search_reply()[:100]),
    'long_then_short_reads_stale_bytes': record(b'S' * 2000, 0) + record(search_reply(length=10)[:330]),
    'texts_without_nul': record(search_reply(nul=False)),
    'address_above_127': record(search_reply(address=(192, 168, 0, 200))),
    'dhcp_byte_zero': record(search_reply(dhcp=b'\0')),
    'wrong_class_bytes': record(search_reply()[:56] + b'\x08\x01' + search_reply()[58:], SESSION),
    'type_0x09': record(b'\x09' + search_reply()[1:], SESSION),
    'other_session': record(search_reply(), TYPE),
    'datagram_of_4096': record(search_reply() + b'x' * (4096 - 331)),
    'datagram_of_4097': record(search_reply() + b'x' * (4097 - 331)),
    'empty_datagram': record(b'', 0),
    'flood_of_junk': b''.join(record(bytes([i % 251]) * (1 + i * 7 % 600), 0) for i in range(90)),
    'forty_recorders': b''.join(record(search_reply(name=b'R%d' % i, address=(10, 0, 0, i + 1)))
                                for i in range(40)),
}

# The exchanges' target answered through the second link: records go there
# unless they say FIRST_LINK.
FIRST_LINK = 16


def xrecord(data, flags=SESSION | TYPE):
    if flags & FIRST_LINK:
        return record(data, flags & ~FIRST_LINK)
    return record(data, flags | LINK2)


EXCHANGE = {
    'login_accepted': b'\0' + xrecord(answer(0x04), SESSION | TYPE | ADDRESS),
    'login_refused': b'\0' + xrecord(answer(0x04, verdict=0), SESSION | TYPE | ADDRESS),
    'login_verdict_0x80': b'\0' + xrecord(answer(0x04, verdict=0x80), SESSION | TYPE | ADDRESS),
    'login_other_address_then_right': b'\0' + xrecord(answer(0x04, address=(10, 0, 0, 99)),
                                                     SESSION | TYPE)
                                      + xrecord(answer(0x04), SESSION | TYPE | ADDRESS),
    'login_reply_cut_short': b'\0' + xrecord(answer(0x04, size=18), SESSION | TYPE),
    'login_other_session': b'\0' + xrecord(answer(0x04), TYPE | ADDRESS),
    'login_after_other_types': b'\0' + b''.join(xrecord(answer(0x08), SESSION) for _ in range(80))
                               + xrecord(answer(0x04), SESSION | TYPE | ADDRESS),
    'dhcp_any_address': b'\1' + xrecord(answer(0x06, address=(10, 0, 0, 201)), SESSION | TYPE),
    'dhcp_reply_cut_short': b'\1' + xrecord(answer(0x06, size=19), SESSION | TYPE),
    'dhcp_on_other_link': b'\1' + xrecord(answer(0x06), SESSION | TYPE | FIRST_LINK),
    'static_wrong_then_right': b'\2' + xrecord(answer(0x06, address=(10, 0, 0, 31)), SESSION | TYPE)
                               + xrecord(answer(0x06), SESSION | TYPE | ADDRESS),
    'static_too_long': b'\2' + xrecord(answer(0x06) + b'z' * 4100, SESSION | TYPE | ADDRESS),
    'failures_and_junk': b'\2' + b''.join(xrecord(b'\x99' * (i % 40), 0) for i in range(150)),
}


def write(folder, cases):
    path = os.path.join(HERE, 'corpus', folder)
    os.makedirs(path, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(path, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write('search_reply', SEARCH)
    write('exchange_reply', EXCHANGE)
