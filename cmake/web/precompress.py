#!/usr/bin/env python3
"""Writes FILE.gz beside each FILE given (gzip at its best, no name or time inside, so the
same file gives the same bytes): what a static server sends to a browser that accepts
gzip."""
import gzip
import sys

for name in sys.argv[1:]:
    with open(name, 'rb') as f:
        data = f.read()
    with open(name + '.gz', 'wb') as out:
        out.write(gzip.compress(data, compresslevel=9, mtime=0))
