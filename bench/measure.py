#!/usr/bin/env python3
"""measure.py COMMAND...: runs COMMAND and prints its wall seconds, the peak resident set of it
and its children in KiB, and its exit status."""
import resource
import subprocess
import sys
import time

start = time.monotonic()
status = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL)
seconds = time.monotonic() - start
print(f"{seconds:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss} {status}")
