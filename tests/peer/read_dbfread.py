"""Reads a table with Debian's python3-dbfread: live records, then a line "--deleted--", then deleted ones."""
import sys
from dbfread import DBF
from peerlib import fmt, line

table = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
fields = [(f.name, f.type, f.decimal_count) for f in table.fields]
print('\t'.join(name for name, _, _ in fields))
for n, rec in enumerate(table.records, 1):
    print(line(n, False, [fmt(rec[name], t, d) for name, t, d in fields]))
print('--deleted--')
for n, rec in enumerate(table.deleted, 1):
    print(line(n, True, [fmt(rec[name], t, d) for name, t, d in fields]))
