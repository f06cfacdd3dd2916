"""Prints a table's fields as Debian's python3-dbfread reads them: name, type, length, decimals, one a line."""
import sys
from dbfread import DBF

table = DBF(sys.argv[1], encoding='cp1252', load=False)
for f in table.fields:
    print(f'{f.name} {f.type} {f.length} {f.decimal_count}')
