#!/usr/bin/env python3
"""Reads the CSV file named on the command line with Python's csv module and prints its
records as a JSON array of arrays, so a test can compare what a standard reader sees. The
byte-order mark a spreadsheet wants is taken off as Python's own "utf-8-sig" reading does."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    json.dump(list(csv.reader(f, strict=True)), sys.stdout, ensure_ascii=False)
