"""Line format shared by the peer scripts: one record per line, tab-separated, with \\ \t \r \n escaped."""
import datetime


def esc(value):
    return value.replace('\\', '\\\\').replace('\t', '\\t').replace('\r', '\\r').replace('\n', '\\n')


def fmt(value, ftype, decimals):
    if value is None:
        return ''
    if ftype in 'NF':
        return ('%.' + str(decimals) + 'f') % value
    if ftype == 'D':
        return value.isoformat() if isinstance(value, datetime.date) else ''
    if ftype == 'L':
        return 'T' if value is True else ('F' if value is False else '')
    if isinstance(value, bytes):
        value = value.decode('cp1252')
    return esc(str(value).rstrip(' ') if ftype == 'C' else str(value))


def line(recno, deleted, values):
    return '\t'.join([str(recno), '*' if deleted else ''] + values)
