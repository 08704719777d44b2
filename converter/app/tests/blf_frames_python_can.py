#!/usr/bin/python3
"""Prints the CAN frames that python-can reads from a BLF file, one a line:

    <timestamp> <channel> <id hex> <flags> <data hex>

timestamp: seconds since 1970 with 7 decimals; channel: python-can's
(0-based); flags: one letter each for extended id (x), remote (r), CAN FD
(f), bit rate switch (b), error state (s), error frame (e), or "-".

    /usr/bin/python3 blf_frames_python_can.py FILE.blf
"""
import sys

import can


def main():
    for msg in can.BLFReader(sys.argv[1]):
        flags = "".join(letter for letter, on in (("x", msg.is_extended_id), ("r", msg.is_remote_frame),
                                                  ("f", msg.is_fd), ("b", msg.bitrate_switch),
                                                  ("s", msg.error_state_indicator),
                                                  ("e", msg.is_error_frame)) if on) or "-"
        print(f"{msg.timestamp:.7f} {msg.channel} {msg.arbitration_id:X} {flags} {bytes(msg.data).hex().upper()}")


if __name__ == "__main__":
    main()
