"""Writes a FoxPro table with memo through Debian's python3-dbf and prints what it wrote (peerlib format)."""
import datetime
import sys
import dbf
from peerlib import fmt, line

spec = 'CODART C(10); DESCR C(40); PREZZO N(12,3); QTA N(6,0); DATAULT D; ATTIVO L; NOTE M'
table = dbf.Table(sys.argv[1], spec, dbf_type='fp', codepage='cp1252')
table.open(dbf.READ_WRITE)
rows = []
for i in range(1, 121):
    rows.append((
        'A%05d' % i,
        'Caff\u00e8 perch\u00e9 citt\u00e0 %d' % i if i % 4 == 0 else 'articolo %d' % i,
        round((i * 37.125) * (-1 if i % 7 == 0 else 1), 3),
        i * 3,
        datetime.date(2020, 1, 1) + datetime.timedelta(days=i * 11) if i % 5 else None,
        i % 2 == 0,
        ('nota %d;' % i) * (i % 9) + ('\r\nriga due' if i % 3 == 0 else ''),
    ))
for r in rows:
    table.append(r)
for rec in table:
    if (dbf.recno(rec) + 1) % 10 == 0:
        dbf.delete(rec)
table.close()

kinds = [('C', 0), ('C', 0), ('N', 3), ('N', 0), ('D', 0), ('L', 0), ('M', 0)]
print('CODART\tDESCR\tPREZZO\tQTA\tDATAULT\tATTIVO\tNOTE')
for n, r in enumerate(rows, 1):
    print(line(n, n % 10 == 0, [fmt(v, t, d) for v, (t, d) in zip(r, kinds)]))
