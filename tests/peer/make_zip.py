"""Writes a zip archive the way other tools may write one, for the restore's tests: make_zip.py OUT ENTRY...

Each ENTRY is NAME=@FILE (the file's bytes), NAME=TEXT (the text itself) or NAME!crc=@FILE (stored without
compression, one byte of its data changed after the CRC was computed). Names are written as given, so two
entries may name one file. Python's zipfile is an independent writer of the format.
"""
import sys
import warnings
import zipfile

warnings.simplefilter('ignore')  # a duplicate name is what some tests want


def main():
    out = sys.argv[1]
    damaged = []
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for arg in sys.argv[2:]:
            name, value = arg.split('=', 1)
            data = open(value[1:], 'rb').read() if value.startswith('@') else value.encode('cp1252')
            if name.endswith('!crc'):
                name = name[:-4]
                info = zipfile.ZipInfo(name)
                info.compress_type = zipfile.ZIP_STORED
                z.writestr(info, data)
                damaged.append((name, len(data)))
            else:
                z.writestr(name, data)
    # a byte of each damaged entry's data changed in place: its CRC no longer holds
    with zipfile.ZipFile(out) as z:
        offsets = {i.filename: i.header_offset for i in z.infolist()}
    with open(out, 'r+b') as f:
        for name, size in damaged:
            f.seek(offsets[name] + 26)
            header = f.read(4)
            skip = int.from_bytes(header[:2], 'little') + int.from_bytes(header[2:], 'little')
            at = offsets[name] + 30 + skip + size // 2
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))


main()
