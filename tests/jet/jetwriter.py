#!/usr/bin/env python3
"""A small writer of Jet 3 and Jet 4 database files, for the tests only.

Nothing on the test machines writes Jet files, so the migration's fixtures are
made here, from the format notes that ship with the reader library
(/usr/share/doc/libmdb3/HACKING.md.gz): the header page, the system catalog
(table MSysObjects on page 2), a table definition over as many pages as it
needs, data pages with rows stored from the page's end (deleted rows among
them, when asked), the Null bitmap, text as UCS-2 and in its compressed form
(Jet 4) or in the header's code page (Jet 3), the jump table of a long Jet 3
row, memos in the row, on a long-value page of their own or chained over
several, as many data pages as the rows need, and, when asked, a database
password and pages encrypted with the header's key.

    from jetwriter import Column, Table, write_jet
    write_jet(path, version=4, tables=[Table("Category", [Column("ID", "long"),
              Column("name", "text")], rows=[(1, "Cars")])])

Only what the tests need is written: no properties, and indexes only where
asked for, declared with an empty root page each (for the index writer to
fill). A value of
None is Null.
"""

import struct
from dataclasses import dataclass, field

# Column types of the format.
TYPES = {
    "bool": 0x01,
    "byte": 0x02,
    "int": 0x03,
    "long": 0x04,
    "double": 0x07,
    "datetime": 0x08,
    "text": 0x0A,
    "ole": 0x0B,
    "memo": 0x0C,
    "char": 0x0A,  # Text kept in the row's fixed part, `length` bytes
}
FIXED_SIZES = {"bool": 0, "byte": 1, "int": 2, "long": 4, "double": 8, "datetime": 8}

HEADER_KEY = bytes([0xC7, 0xDA, 0x39, 0x6B])


@dataclass
class Column:
    name: str
    kind: str  # one of TYPES
    length: int = 0  # of a "char" field: its bytes in every row

    @property
    def fixed(self):
        return self.kind in FIXED_SIZES or self.kind == "char"

    @property
    def size(self):
        return self.length if self.kind == "char" else FIXED_SIZES[self.kind]


@dataclass
class Table:
    name: str
    columns: list
    rows: list = field(default_factory=list)
    system: bool = False
    # Rows stored as deleted: (position among the rows, the row's values).
    deleted: list = field(default_factory=list)
    # Rows (their places in `rows`) moved to a page of their own: where the
    # row stands, a pointer (offset flag 0x4000) to it; the moved row itself
    # is flagged deleted (0x8000), so that a scan of its page skips it.
    moved: list = field(default_factory=list)
    # Indexes, each (name, [(column, ascending), ...], flags, kind): flags
    # 0x01 unique, 0x02 Nulls left out; kind 1 the primary key, 0 another.
    # Each has its own empty leaf page as its root and counts no keys.
    indexes: list = field(default_factory=list)


@dataclass
class Format:
    version: int
    page_size: int
    data_header: int  # bytes before a data page's row offsets
    row_count_at: int

    @property
    def jet3(self):
        return self.version == 3


JET3 = Format(3, 2048, 10, 8)
JET4 = Format(4, 4096, 14, 12)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def python_codec(code_page):
    return "cp%d" % code_page


def ucs2(text):
    return text.encode("utf-16-le")


def jet4_text(text, compress=True):
    """Jet 4 text: compressed (0xff 0xfe, then one byte per character whose
    high byte is 0, a 0x00 byte switching modes) when that is shorter and
    possible, else plain UCS-2 (UTF-16LE, so a character outside the BMP is a
    surrogate pair)."""
    plain = ucs2(text)
    if not compress or not text:
        return plain
    units = [plain[i : i + 2] for i in range(0, len(plain), 2)]
    # A unit whose low byte is 0 would read as a mode switch.
    if any(u[0] == 0 for u in units):
        return plain
    out = bytearray(b"\xff\xfe")
    compressed = True
    for u in units:
        one_byte = u[1] == 0
        if one_byte != compressed:
            out.append(0)
            compressed = one_byte
        out += u[:1] if compressed else u
    return bytes(out) if len(out) < len(plain) else plain


def encode_name(fmt, name, code_page):
    if fmt.jet3:
        raw = name.encode(python_codec(code_page))
        return bytes([len(raw)]) + raw
    raw = ucs2(name)
    return struct.pack("<H", len(raw)) + raw


def encode_fixed(fmt, column, value, code_page):
    size = column.size
    if column.kind == "bool" or value is None:
        return bytes(size)
    if column.kind == "char":
        # As Jet keeps it: the code page's bytes, or UCS-2 uncompressed.
        data = value.encode(python_codec(code_page)) if fmt.jet3 else ucs2(value)
        if len(data) != size:
            raise ValueError("%r is not %d bytes for field %s" % (value, size, column.name))
        return data
    return {
        "byte": lambda v: struct.pack("<B", v),
        "int": lambda v: struct.pack("<h", v),
        "long": lambda v: struct.pack("<i", v),
        "double": lambda v: struct.pack("<d", v),
        "datetime": lambda v: struct.pack("<d", v),
    }[column.kind](value)


class LongValues:
    """Long-value (LVAL) pages from page `first` on: rows packed from each
    page's end, the page naming 'LVAL' where a data page names its table."""

    def __init__(self, fmt, first):
        self.fmt = fmt
        self.first = first
        self.pages = []  # per page: a list of row bodies

    def room(self):
        return self.fmt.page_size - self.fmt.data_header - 2

    def place(self, size):
        """A (page, row) for a row of `size` bytes; the body is set later."""
        if size > self.room():
            raise ValueError("long-value row of %d bytes does not fit a page" % size)
        for n, rows in enumerate(self.pages):
            used = self.fmt.data_header + sum(len(r) + 2 for r in rows)
            if used + size + 2 <= self.fmt.page_size:
                rows.append(bytes(size))
                return self.first + n, len(rows) - 1
        self.pages.append([bytes(size)])
        return self.first + len(self.pages) - 1, 0

    def set(self, where, body):
        page, row = where
        assert len(self.pages[page - self.first][row]) == len(body)
        self.pages[page - self.first][row] = body

    def bodies(self):
        out = []
        for rows in self.pages:
            page = bytearray(self.fmt.page_size)
            page[0] = 0x01
            page[1] = 0x01
            page[4:8] = b"LVAL"
            struct.pack_into("<H", page, self.fmt.row_count_at, len(rows))
            end = self.fmt.page_size
            for i, r in enumerate(rows):
                start = end - len(r)
                page[start:end] = r
                struct.pack_into("<H", page, self.fmt.row_count_at + 2 + 2 * i, start)
                end = start
            # The free space: between the row offsets and the first row.
            struct.pack_into("<H", page, 2, end - (self.fmt.row_count_at + 2 + 2 * len(rows)))
            out.append(bytes(page))
        return out


def pointer(where):
    page, row = where
    return (page << 8) | row


def encode_memo(data, long_values, inline_max):
    """A memo's 12-byte head and, in the row, its bytes when short: longer
    ones go to one long-value row (flag 0x40) or a chain of them (flag 0)."""
    if long_values is None or len(data) <= inline_max:
        return struct.pack("<I", len(data))[:3] + b"\x80" + bytes(8) + data
    room = long_values.room()
    if len(data) <= room:
        where = long_values.place(len(data))
        long_values.set(where, data)
        return struct.pack("<I", len(data) | 0x40000000) + struct.pack("<I", pointer(where)) + bytes(4)
    parts = [data[i : i + room - 4] for i in range(0, len(data), room - 4)]
    places = [long_values.place(len(part) + 4) for part in parts]
    for k, (part, where) in enumerate(zip(parts, places)):
        following = pointer(places[k + 1]) if k + 1 < len(places) else 0
        long_values.set(where, struct.pack("<I", following) + part)
    return struct.pack("<I", len(data)) + struct.pack("<I", pointer(places[0])) + bytes(4)


def encode_var(fmt, column, value, code_page, compress, long_values=None, inline_max=64):
    if value is None:
        return b""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)  # raw bytes, as given
    if column.kind in ("text", "memo"):
        value = str(value)
        data = value.encode(python_codec(code_page)) if fmt.jet3 else jet4_text(value, compress)
        if column.kind == "memo":
            return encode_memo(data, long_values, inline_max)
        return data
    raise ValueError("no variable encoding for %s" % column.kind)


def is_null(column, value):
    if column.kind == "bool":
        return not value  # the bit is the value
    return value is None


def encode_row(fmt, table, row, code_page, compress, long_values=None, inline_max=64):
    cols = table.columns
    n = len(cols)
    out = bytearray(struct.pack("<B" if fmt.jet3 else "<H", n))
    for col, value in zip(cols, row):
        if col.fixed:
            out += encode_fixed(fmt, col, value, code_page)
    var_cols = [(c, v) for c, v in zip(cols, row) if not c.fixed]
    offsets = []
    for col, value in var_cols:
        offsets.append(len(out))
        out += encode_var(fmt, col, value, code_page, compress, long_values, inline_max)
    eod = len(out)
    mask = bytearray((n + 7) // 8)
    for i, (col, value) in enumerate(zip(cols, row)):
        if not is_null(col, value):
            mask[i // 8] |= 1 << (i % 8)
    if not var_cols:
        return bytes(out + mask)
    if not fmt.jet3:
        for off in [eod] + offsets[::-1]:
            out += struct.pack("<H", off)
        out += struct.pack("<H", len(var_cols))
        return bytes(out + mask)
    # Jet 3: one-byte offsets; the jump table names, for each 256-byte step,
    # the first entry (eod counted as entry number len(var_cols)) at or past it.
    entries = offsets + [eod]
    used_jumps = eod // 256
    trailer = 1 + len(var_cols) + 1 + len(mask)
    total_jumps = used_jumps
    while (len(out) + trailer + total_jumps - 1) // 256 > total_jumps:
        total_jumps += 1
    if total_jumps > used_jumps + 1:
        raise ValueError("row too long for a Jet 3 jump table")
    jumps = []
    for j in range(used_jumps):
        jumps.append(next(i for i, e in enumerate(entries) if e >= 256 * (j + 1)))
    if total_jumps > used_jumps:
        jumps.append(0xFF)  # the dummy entry a row's length can call for
    out += bytes([e & 0xFF for e in entries[::-1]])  # eod first, then var n-1 .. 0
    out += bytes(jumps[::-1])  # stored in reverse: the first jump sits next to var_len
    out.append(len(var_cols))
    return bytes(out + mask)


def data_pages(fmt, tdef_page, rows):
    """Rows packed into data pages from each page's end; returns page bodies.
    A row is its bytes, or (bytes, flags) for the flag bits of its offset."""
    pages = []
    current = []
    used = fmt.data_header

    def flush():
        page = bytearray(fmt.page_size)
        page[0] = 0x01
        page[1] = 0x01
        struct.pack_into("<I", page, 4, tdef_page)
        struct.pack_into("<H", page, fmt.row_count_at, len(current))
        end = fmt.page_size
        for i, (r, flags) in enumerate(current):
            start = end - len(r)
            page[start:end] = r
            struct.pack_into("<H", page, fmt.row_count_at + 2 + 2 * i, start | flags)
            end = start
        struct.pack_into("<H", page, 2, end - (fmt.row_count_at + 2 + 2 * len(current)))
        pages.append(bytes(page))

    for item in rows:
        r, flags = item if isinstance(item, tuple) else (item, 0)
        if len(r) + 2 > fmt.page_size - fmt.data_header:
            raise ValueError("row of %d bytes does not fit a page" % len(r))
        if used + len(r) + 2 > fmt.page_size:
            flush()
            current = []
            used = fmt.data_header
        current.append((r, flags))
        used += len(r) + 2
    if current or not pages:
        if current:
            flush()
    return pages


def usage_map(fmt, pages):
    bitmap = bytearray(128 if fmt.jet3 else 64)
    for p in pages:
        bitmap[p // 8] |= 1 << (p % 8)
    return b"\x00" + struct.pack("<I", 0) + bytes(bitmap)


def empty_index_page(fmt, tdef_page):
    """An index's root with no entries: a leaf page."""
    page = bytearray(fmt.page_size)
    page[0] = 0x04
    page[1] = 0x01
    entries_at = 248 if fmt.jet3 else 480
    struct.pack_into("<H", page, 2, fmt.page_size - entries_at)
    struct.pack_into("<I", page, 4, tdef_page)
    return bytes(page)


def index_definitions(fmt, table, used_map, roots, code_page):
    """The real indexes (one for each index) and the logical ones after the
    columns' names, then the logical ones' names."""
    numbers = {c.name: i for i, c in enumerate(table.columns)}
    real = bytearray()
    logical = bytearray()
    for k, ((name, columns, flags, kind), root) in enumerate(zip(table.indexes, roots)):
        block = bytearray()
        for c in range(10):
            if c < len(columns):
                block += struct.pack("<HB", numbers[columns[c][0]], 1 if columns[c][1] else 0)
            else:
                block += struct.pack("<HB", 0xFFFF, 0)
        if fmt.jet3:
            real += block + struct.pack("<IIB", used_map, root, flags)
            logical += struct.pack("<IIBIIBBB", k, k, 0, 0xFFFFFFFF, 0, 0, 0, kind)
        else:
            real += bytes(4) + block + struct.pack("<IIIB5s", used_map, root, 0, flags, bytes(5))
            logical += struct.pack("<IIIBIIBBBI", 0, k, k, 0, 0xFFFFFFFF, 0, 0, 0, kind, 0)
    names = b"".join(encode_name(fmt, i[0], code_page) for i in table.indexes)
    return bytes(real + logical + names)


def table_definition(fmt, table, used_map, free_map, code_page, roots=()):
    """The definition's pages: the first, then as many more as its bytes need
    (each with the 8-byte head whose next-page field write_jet fills in)."""
    cols = table.columns
    var_index = 0
    fixed_offset = 0
    entries = bytearray()
    for i, col in enumerate(cols):
        kind = TYPES[col.kind]
        flags = (0x01 if col.fixed else 0) | 0x02
        if col.fixed:
            size = col.size
            offset_f, offset_v = fixed_offset, 0
            fixed_offset += size
        else:
            size = {"text": 255 if fmt.jet3 else 510}.get(col.kind, 0)
            offset_f, offset_v = 0, var_index
            var_index += 1
        if fmt.jet3:
            misc = code_page if col.kind in ("text", "memo", "char") else 0
            # The sort order (General, 1033) at 9 and the code page at 11, as
            # in the engine's own Jet 3 files.
            entries += struct.pack("<BHHHHHHBHH", kind, i, offset_v, i, 0, 0x409, misc, flags,
                                   offset_f, size)
        else:
            misc = 0x409 if col.kind in ("text", "memo", "char") else 0
            compressed = 0x01 if col.kind in ("text", "memo") else 0
            entries += struct.pack("<BIHHHHHBBIHH", kind, 0, i, offset_v, i, misc, 0, flags,
                                   compressed, 0, offset_f, size)
    names = b"".join(encode_name(fmt, c.name, code_page) for c in cols)
    names += index_definitions(fmt, table, used_map, roots, code_page)
    n_var = sum(1 for c in cols if not c.fixed)
    n_idx = len(table.indexes)
    counts = bytes((8 if fmt.jet3 else 12) * n_idx)
    table_type = 0x53 if table.system else 0x4E
    if fmt.jet3:
        head = struct.pack("<IIIBHHHIIII", 0, len(table.rows), 0, table_type, len(cols), n_var,
                           len(cols), n_idx, n_idx, used_map, free_map)
    else:
        head = struct.pack("<IIIIB3sI8sBHHHIIII", 0, 0, len(table.rows), 0, 1, bytes(3), 0,
                           bytes(8), table_type, len(cols), n_var, len(cols), n_idx, n_idx,
                           used_map, free_map)
    body = bytearray(head + counts + entries + names + b"\xff\xff")
    struct.pack_into("<I", body, 0, 8 + len(body))
    room = fmt.page_size - 8
    pages = []
    for at in range(0, len(body), room):
        chunk = body[at : at + room]
        page = bytearray(fmt.page_size)
        page[0] = 0x02
        page[1] = 0x01
        if fmt.jet3:
            page[2:4] = b"VC"
        else:
            struct.pack_into("<H", page, 2, room - len(chunk))
        page[8 : 8 + len(chunk)] = chunk
        pages.append(page)
    return pages


def header_page(fmt, code_page, header_code_page=None, page_key=0, password=None):
    page = bytearray(fmt.page_size)
    page[0:4] = b"\x00\x01\x00\x00"
    page[4:20] = b"Standard Jet DB\x00"
    struct.pack_into("<I", page, 0x14, 0 if fmt.jet3 else 1)
    clear = bytearray(126 if fmt.jet3 else 128)

    def put(offset, fmt_, value):
        struct.pack_into(fmt_, clear, offset - 0x18, value)

    put(0x3A, "<H", 0x409)  # sort order (Jet 3)
    put(0x3C, "<H", header_code_page if header_code_page is not None else code_page)
    put(0x3E, "<I", page_key)  # 0: the pages are not encrypted
    if not fmt.jet3:
        put(0x6E, "<I", 0x409)
        put(0x72, "<d", 45123.75)  # the creation date, which masks the password
    size = 20 if fmt.jet3 else 40
    if password or not fmt.jet3:
        password = password or ""
        raw = password.encode(python_codec(code_page)) if fmt.jet3 else ucs2(password)
        raw = raw[:size].ljust(size, b"\x00")
        if not fmt.jet3:  # no password at all is the mask alone
            mask = struct.pack("<i", 45123) * 10
            raw = bytes(a ^ b for a, b in zip(raw, mask))
        clear[0x42 - 0x18 : 0x42 - 0x18 + size] = raw
    page[0x18 : 0x18 + len(clear)] = rc4(HEADER_KEY, bytes(clear))
    return bytes(page)


def write_jet(path, version, tables, code_page=1252, header_code_page=None, compress=True,
              page_key=0, password=None, memo_inline_max=64):
    """Writes `tables` (their rows given as tuples, in column order) as a Jet
    file of `version` 3 or 4. Jet 3 text is encoded in `code_page`; the header
    says `header_code_page` when given (a header that lies). A memo of more
    than `memo_inline_max` bytes goes to long-value pages. A `page_key` other
    than 0 encrypts every page after the header; a `password` is kept in the
    header as the format masks it."""
    fmt = JET3 if version == 3 else JET4
    catalog_columns = [
        Column("Id", "long"),
        Column("ParentId", "long"),
        Column("Name", "text"),
        Column("Type", "int"),
        Column("Flags", "long"),
        Column("LvProp", "ole"),
    ]
    # Page 0 header, 1 the usage maps, 2 the catalog's definition, then the
    # first definition page of each table, the long-value pages, the data
    # pages, and the further pages of long definitions.
    tdef_pages = {t.name: 3 + i for i, t in enumerate(tables)}
    long_values = LongValues(fmt, 3 + len(tables))
    catalog = Table("MSysObjects", catalog_columns, system=True)
    catalog.rows = [(2, 0, "MSysObjects", 1, 0x80000002 - (1 << 32), None)] + [
        (tdef_pages[t.name], 0, t.name, 1, 0, None) for t in tables
    ]
    all_tables = [(catalog, 2)] + [(t, tdef_pages[t.name]) for t in tables]
    encoded = []
    for t, tdef in all_tables:
        rows = [encode_row(fmt, t, r, code_page, compress, long_values, memo_inline_max)
                for r in t.rows]
        moved = []
        for i in t.moved:
            moved.append(rows[i])
            rows[i] = ("moved", len(moved) - 1)
        for position, ghost in sorted(t.deleted, key=lambda d: -d[0]):
            # 0x8000 marks a deleted row; libmdb and mdb-reader take 0x4000
            # for it instead, so both bits are set, which every reader skips.
            rows.insert(position, (encode_row(fmt, t, ghost, code_page, compress), 0xC000))
        encoded.append((rows, moved))
    next_page = long_values.first + len(long_values.pages)
    bodies = dict(zip(range(long_values.first, next_page), long_values.bodies()))
    maps = []
    for (t, tdef), (rows, moved) in zip(all_tables, encoded):
        targets = [data_pages(fmt, tdef, [(body, 0x8000)])[0] for body in moved]
        first_target = next_page
        next_page += len(targets)
        rows = [(struct.pack("<I", (first_target + r[1]) << 8), 0x4000)
                if isinstance(r, tuple) and r[0] == "moved" else r for r in rows]
        pages = targets + data_pages(fmt, tdef, rows)
        next_page -= len(targets)
        numbers = list(range(next_page, next_page + len(pages)))
        next_page += len(pages)
        for n, body in zip(numbers, pages):
            bodies[n] = body
        roots = list(range(next_page, next_page + len(t.indexes)))
        for n in roots:
            bodies[n] = empty_index_page(fmt, tdef)
        next_page += len(roots)
        maps.append((t, tdef, usage_map(fmt, numbers + roots), usage_map(fmt, []), roots))
    # The maps page: two rows per table (pages used, pages with room).
    map_rows = []
    refs = {}
    for t, tdef, used, free, _ in maps:
        refs[t.name] = ((1 << 8) | len(map_rows), (1 << 8) | (len(map_rows) + 1))
        map_rows += [used, free]
    map_page = data_pages(fmt, 0, map_rows)
    if len(map_page) != 1:
        raise ValueError("too many tables for one usage-map page")
    bodies[1] = map_page[0]
    bodies[0] = header_page(fmt, code_page, header_code_page, page_key, password)
    for t, tdef, _, _, roots in maps:
        used_ref, free_ref = refs[t.name]
        pages = table_definition(fmt, t, used_ref, free_ref, code_page, roots)
        numbers = [tdef] + list(range(next_page, next_page + len(pages) - 1))
        next_page += len(pages) - 1
        for k, (n, page) in enumerate(zip(numbers, pages)):
            following = numbers[k + 1] if k + 1 < len(numbers) else 0
            struct.pack_into("<I", page, 4, following)
            bodies[n] = bytes(page)
    if page_key:
        for n in range(1, next_page):
            k = page_key ^ n
            bodies[n] = rc4(struct.pack("<I", k), bodies[n])
    with open(path, "wb") as f:
        for n in range(next_page):
            f.write(bodies[n])


# The store's indexes, as the suite's own files declare them.
SUITE_INDEXES = {
    "Category": [("PrimaryKey", [("ID", True)], 0x01, 1)],
    "Stervan": [("PrimaryKey", [("Index", True)], 0x01, 1), ("Name", [("Name", True)], 0, 0),
                ("District", [("District", True)], 0, 0)],
}


def suite_tables(categories, models, flag, types=None, extra_tables=(), drop=(),
                 indexes=False):
    """The store's three tables as a suite keeps them: Category (ID, name),
    Stervan (Index, Name, Path, District) and trace (firstflag, a boolean).
    `types` overrides a field's type ({"Stervan.District": "text"}, or with
    its length {"Stervan.Name": ("char", 2)}); `drop`
    leaves out a table or a field ("trace", "Stervan.Path"). With `indexes`,
    the tables declare the store's indexes, empty."""
    types = types or {}
    layout = {
        "Category": [("ID", "long"), ("name", "text")],
        "Stervan": [("Index", "long"), ("Name", "text"), ("Path", "text"), ("District", "int")],
        "trace": [("firstflag", "bool")],
    }
    rows = {"Category": categories, "Stervan": models, "trace": [(flag,)]}
    tables = []
    for name, fields in layout.items():
        if name in drop:
            continue
        keep = [i for i, (f, _) in enumerate(fields) if "%s.%s" % (name, f) not in drop]
        kinds = [types.get("%s.%s" % (name, fields[i][0]), fields[i][1]) for i in keep]
        cols = [Column(fields[i][0], *(k if isinstance(k, tuple) else (k,)))
                for i, k in zip(keep, kinds)]
        tables.append(Table(name, cols, [tuple(r[i] for i in keep) for r in rows[name]],
                            indexes=SUITE_INDEXES.get(name, []) if indexes else []))
    return tables + list(extra_tables)


def main(argv=None):
    """Writes a suite's store as a Jet file: jetwriter.py OUT --version 3|4
    --models N [--flag] [--indexes] [--memo]. Groups "Cars", "Trucks", "Vans"; model i
    is in group i % 3; --memo keeps the paths in a Memo field."""
    import argparse

    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--version", type=int, choices=(3, 4), default=4)
    parser.add_argument("--models", type=int, default=10)
    parser.add_argument("--flag", action="store_true")
    parser.add_argument("--indexes", action="store_true",
                        help="declare the store's indexes, each with an empty root page")
    parser.add_argument("--memo", action="store_true")
    args = parser.parse_args(argv)
    models = [(i, "Model %d" % i, "VORLAK Catlog Files/m%d.cat" % i, i % 3)
              for i in range(1, args.models + 1)]
    categories = [(1, "Cars"), (2, "Trucks"), (3, "Vans")]
    types = {"Stervan.Path": "memo"} if args.memo else None
    write_jet(args.out, args.version,
              suite_tables(categories, models, args.flag, types=types, indexes=args.indexes))


if __name__ == "__main__":
    main()
