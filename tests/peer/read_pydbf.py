"""Reads a table with Debian's python3-dbf, every record in natural order with its deletion mark."""
import sys
import dbf
from peerlib import fmt, line

table = dbf.Table(sys.argv[1], codepage='cp1252')
table.open(dbf.READ_ONLY)
names = table.field_names
info = [table.field_info(n) for n in names]
print('\t'.join(n.upper() for n in names))
for rec in table:
    values = []
    for n, fi in zip(names, info):
        t = chr(fi.field_type) if isinstance(fi.field_type, int) else str(fi.field_type)[0]
        v = rec[n]
        if t == 'C' and isinstance(v, str):
            v = v.rstrip(' ')
        values.append(fmt(v, t, fi.decimal))
    print(line(dbf.recno(rec) + 1, dbf.is_deleted(rec), values))
table.close()
