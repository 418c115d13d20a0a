#!/usr/bin/env python3
"""Writes the preset fixtures that a reference property-list writer (plistlib) produces.

preset-plistlib-xml.plist and preset-plistlib-binary.plist hold the same server preset, with
exactly the entries the preset writes back, in its order.
"""
import os
import datetime
import plistlib

here = os.path.dirname(os.path.abspath(__file__))

preset = {
    "version": 1.5,
    "uniqueID": "6F1D3A52-93B0-4C36-9E51-0D4C2B7A8E11",
    "destination": "custom",
    "key": "live_4711_AbC",
    "url": "rtmp://media.example.net:1935/live",
    "transportProtocol": "tcp",
    "useBackupServer": True,
    "videoCodecName": "H.264",
    "videoBitrate": 4500,
    "framerate": 29.97,
    "width": 1920,
    "height": 1080,
    "encoderProfile": "High@4.1",
    "videoQuality": 2,
    "audioCodecName": "AAC",
    "samplerate": 48000,
    "audioBitrate": 160,
    "numberOfChannels": 2,
    "login": "publisher",
    "password": bytes(range(32)),
}

with open(os.path.join(here, "preset-plistlib-xml.plist"), "wb") as f:
    plistlib.dump(preset, f, fmt=plistlib.FMT_XML, sort_keys=False)
with open(os.path.join(here, "preset-plistlib-binary.plist"), "wb") as f:
    plistlib.dump(preset, f, fmt=plistlib.FMT_BINARY, sort_keys=False)

# An account preset in binary form: every value type of a property list inside its event.
account = {
    "version": 1.5,
    "uniqueID": "0A5B7C9D-1E2F-4A3B-8C4D-5E6F7A8B9C0D",
    "destination": "youtube",
    "url": "rtmps://a.rtmp.example.com/live2",
    "userID": "UC_channel",
    "accessToken": "ya29.token",
    "accessTokenExpirationTimestamp": 757382400.25,
    "refreshToken": bytes([0xDE, 0xAD, 0xBE, 0xEF] * 4),
    "event": {
        "eventID": "evt-1",
        "title": "Übertragung – live",
        "start": datetime.datetime(2024, 5, 1, 12, 30, 15),
        "tags": ["a", 2, -3, 2.5, False],
        "fb_isContinious": True,
        "big": 2**63 + 5,
        "nested": {"k": b"\x00\x01"},
    },
}
with open(os.path.join(here, "preset-plistlib-account.plist"), "wb") as f:
    plistlib.dump(account, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
