#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of csv_fuzz: one small named file per kind of
input the reader must read alike in pieces and whole (quoted fields that
hold commas and line ends, CR, CRLF and LF, blank lines, a byte-order
mark, quotes inside and after fields, UTF-8 and bytes that are not, NUL,
long lines, missing values, booleans after numbers, weights), each under
several of the first byte's choices (see csv_fuzz.cpp): the bytes of a
feed, of a piece, the threads, a weights column and the coding.  The files
with hash names in the same folder are inputs that libFuzzer found and kept
because they reach behaviour that these seeds do not.

Usage: /usr/bin/python3 tests/fuzz/make_csv_corpus.py [DIR]
"""
import os
import sys

HEADER = b"time,event,group\n"
WEIGHTED = b"time,event,group,n\n"

TEXTS = [
    ("plain", HEADER + b"1,1,a\n2,0,b\n3,1,a\n4,0,b\n"),
    ("columns-in-any-order", b"id,group,note,time,event\n1,a,\"x, \"\"y\"\"\n z\",1.5,1\n"
     b"2, b ,plain,2,0\n3,\"a\",\"\",3,1\n"),
    ("quoted-line-ends", HEADER.replace(b"group", b"group,note") +
     b"1,1,a,\"x\ny\"\n2,0,b,\"\r\n\r\n\"\n3,1,a,\"a,b\nc\"\n4,0,b,z\n"),
    ("quote-opening-late", HEADER + b"1,1,\"a\n2,0,b\n3,1,a\"\n4,0,b\n"),
    ("line-ends-of-every-kind", b"time,event,group\r\n1,1,a\r\n\r\n2,0,b\r3,1,a\n\n  \n\t\n"
     b"4,0,\"b\r\nb\"\r\n5,1,a"),
    ("byte-order-mark", b"\xef\xbb\xbf\n\ntime,event,group\n1,1,a\n2,0,b\n"),
    ("quotes-inside-and-after", b"\"time\",event,\"group\"\n1,1,\"ab\"cd\n2,1,a\"b\n"
     b"3,1,\"x\"\"y\"\n4,1, \"q\" \n"),
    ("utf-8-labels", HEADER + b"1,1,\xc3\xa9\n2,0,\xe2\x82\xac\n3,1,\xf0\x9d\x84\x9e\n"
     b"4,0,\xc3\xa9\n"),
    ("not-utf-8", HEADER + b"1,1,a\n2,0,\xc0\x80\n"),
    ("cut-character", HEADER + b"1,1,a\n2,0,\xe2\x82,\n"),
    ("nul", HEADER + b"1,1,a\n2,0,b\x00c\n"),
    ("missing-values", HEADER + b",,\nNA,NA, NA \n NaN , nan ,  \nnan,1\n7\nNAN,,x\n1,1,a\n"
     b"2,0,b\n"),
    ("booleans-after-numbers", HEADER + b"1,1,a\n2,0,b\n3,TRUE,a\n"),
    ("numbers-after-booleans", HEADER + b"NA,,a\n1,false,a\n2,true,b\n3,0,b\n"),
    ("more-fields", HEADER + b"1,1,a\n2,0,b,9\n"),
    ("unterminated-quote", HEADER + b"1,1,a\n2,0,\"b\n3,1,a\n"),
    ("negative-time", HEADER + b"1,1,a\n-2,0,b\n3,1,a\n"),
    ("status-outside", HEADER + b"1,1,a\n2,3,b\n3,2,a\n"),
    ("one-two", HEADER + b"1,1,a\n2,2,b\n3,1,a\n4,2,b\n"),
    ("three-labels", HEADER + b"1,1,a\n2,0,b\n3,1,c\n"),
    ("numbers", HEADER + b"1e3,0,a\n-0.5,1,a\n.5,2,a\n5.,3,b\n+2,0.5,a\ninf,1,b\n-Inf,1,a\n"
     b"INFINITY,1,a\n1E-2,1,b\n 3 ,1,a\n\t4\t,1,a\n-0,1,b\n0.1,1,a\n1.7976931348623159e308,0,b\n"),
    ("header-only", HEADER),
    ("blank-only", b"\n \r\n\t\r"),
    ("weights", WEIGHTED + b"1,1,a,3\n2,0,a,2\n1,1,b,5\n7,1,b,0\n1,0,b,1\n"),
    ("weights-bad", WEIGHTED + b"1,1,a,3\n2,0,b,1.5\n"),
    ("weights-missing", WEIGHTED + b"1,1,a,3\n2,0,b,\n3,1,b,1\n"),
    ("weights-past-the-counts", WEIGHTED + b"1,1,a,2147483000\n2,1,b,5\n3,0,a,647\n4,0,a,1\n"),
]

# The first byte: feed bytes (low 2 bits), piece bytes (next 2), 3 threads
# (16), a weights column (32), a coding (top 2 bits).
CHOICES = [0x00, 0x05, 0x1A, 0x17, 0x4F, 0x93, 0x21, 0x2D, 0x36, 0x3F, 0x6B]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                             "corpus", "csv")
    os.makedirs(out, exist_ok=True)
    for name, text in TEXTS:
        for choice in CHOICES:
            if (choice & 32) != (32 if text.startswith(WEIGHTED) else 0):
                continue  # a weights column where the text has one
            with open(os.path.join(out, f"{name}-{choice:02x}"), "wb") as stream:
                stream.write(bytes([choice]) + text)
    # Longer ones, where pieces of 64 bytes cut quoted fields.
    rows = []
    for i in range(150):
        note = [b"\"a,\nb\"\"c\r\nd\"", b"pl\"ain", b"", b"\"\xc3\xa9\n\""][i % 4]
        rows.append(b"%d,%s,%d,%s\n" % (i % 37, note, i % 2, b"x" if i % 3 else b"\"y\""))
    long_text = b"time,note,event,group\n" + b"".join(rows)
    for choice in (0x0C, 0x1C, 0x4E):
        with open(os.path.join(out, f"long-quoted-{choice:02x}"), "wb") as stream:
            stream.write(bytes([choice]) + long_text)


if __name__ == "__main__":
    main()
