#!/usr/bin/env python3
"""make_presets.py FOLDER COUNT: writes COUNT preset files (about 1.5 KB each) with plistlib,
the way another program sharing the folder would. Prints the uniqueID of the last one."""
import os
import plistlib
import sys
import uuid


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    last = ""
    for i in range(count):
        last = str(uuid.uuid4()).upper()
        settings = {
            "version": 1.5,
            "uniqueID": last,
            "destination": "custom",
            "url": f"rtmp://ingest{i % 7}.example.net/live/app{i}",
            "transportProtocol": "tcp",
            "useBackupServer": False,
            "videoCodecName": "H.264",
            "videoBitrate": 4500,
            "framerate": 30.0,
            "width": 1920,
            "height": 1080,
            "encoderProfile": "High@L4.1",
            "videoQuality": 2,
            "audioCodecName": "AAC",
            "samplerate": 48000,
            "audioBitrate": 160,
            "numberOfChannels": 2,
            "login": f"user{i}",
            "event": {"title": f"Event {i}", "description": "x" * 600, "eventID": str(i)},
        }
        with open(os.path.join(folder, f"Preset {i}.plist"), "wb") as f:
            plistlib.dump(settings, f)
    print(last)


if __name__ == "__main__":
    main()
