#!/usr/bin/python3
"""Reference for the keyring benchmark, run inside tests/support/with-keyring.

keyring_secretstorage.py COUNT: saves COUNT presets' secrets (a stream key and a server password
each, the same items the library writes: service "com.quorvelmedia.Velloria.<id>.<account>",
account <id>, synchronizable, in the access group) with python3-secretstorage, then reads every
secret back with fresh lookups. Prints "save_ops_per_s read_ops_per_s".
"""
import sys
import time
import uuid

import secretstorage

SCHEMA = "com.quorvelmedia.qrvkeychain.GenericPassword"
GROUP = "K3V9TQ7WXP.com.quorvelmedia.Velloria"


def attrs(uid, account, sync=None):
    a = {"xdg:schema": SCHEMA, "service": f"com.quorvelmedia.Velloria.{uid}.{account}", "account": uid}
    if sync is not None:
        a["access-group"] = GROUP
        a["synchronizable"] = sync
    return a


def main():
    count = int(sys.argv[1])
    conn = secretstorage.dbus_init()
    col = secretstorage.get_default_collection(conn)
    ids = [str(uuid.uuid4()).upper() for _ in range(count)]
    start = time.perf_counter()
    for uid in ids:
        for account, value in (("serverPassword", "pw-" + uid), ("streamKey", "sk-" + uid)):
            found = list(col.search_items(attrs(uid, account)))
            if found:
                for item in found:
                    item.set_secret(value.encode())
            else:
                col.create_item(attrs(uid, account)["service"], attrs(uid, account, "true"), value.encode(),
                                replace=True)
    saved = time.perf_counter()
    for uid in ids:
        for account in ("streamKey", "serverPassword"):
            item = next(col.search_items(attrs(uid, account)))
            item.get_secret()
    read = time.perf_counter()
    ops = 2 * count
    print(f"{ops / (saved - start):.1f} {ops / (read - saved):.1f}")


if __name__ == "__main__":
    main()
