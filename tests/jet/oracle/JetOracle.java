// A second opinion on Jet files, from an engine independent of ours
// (Jackcess), which writes files the Jet engine opens. Test-only: it is compiled and run
// by hand, or by the tests when they are given a Jackcess classes folder; the
// program never links it.
//
//   java -cp JACKCESS_CLASSES:commons-lang3.jar:commons-logging.jar:. JetOracle make FILE V2000|V2003 text|memo legacy|general MODELS SEED
//   ... JetOracle dump FILE            every user table's rows and every index walked through its cursor, as JSON
//   ... JetOracle codes OUT_DIR        each code point's text index codes in each sort order, as tables
//
// make writes a suite-shaped store: Category (ID the primary key, Name),
// Stervan ("Index" the primary key, Name, Path as Text or Memo, District, with
// indexes on Name and District) and trace (firstflag), MODELS models named in
// many scripts, seeded by SEED.

import com.healthmarketscience.jackcess.Column;
import com.healthmarketscience.jackcess.ColumnBuilder;
import com.healthmarketscience.jackcess.Cursor;
import com.healthmarketscience.jackcess.CursorBuilder;
import com.healthmarketscience.jackcess.DataType;
import com.healthmarketscience.jackcess.Database;
import com.healthmarketscience.jackcess.DatabaseBuilder;
import com.healthmarketscience.jackcess.Index;
import com.healthmarketscience.jackcess.IndexBuilder;
import com.healthmarketscience.jackcess.Row;
import com.healthmarketscience.jackcess.Table;
import com.healthmarketscience.jackcess.TableBuilder;
import com.healthmarketscience.jackcess.impl.ColumnImpl;
import com.healthmarketscience.jackcess.impl.IndexImpl;
import com.healthmarketscience.jackcess.impl.RowIdImpl;
import com.healthmarketscience.jackcess.impl.TableImpl;
import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

public final class JetOracle {
    public static void main(String[] args) throws Exception {
        if (args.length >= 7 && args[0].equals("make")) {
            make(new File(args[1]), Database.FileFormat.valueOf(args[2]), args[3].equals("memo"),
                 args[4].equals("general"), Integer.parseInt(args[5]), Long.parseLong(args[6]));
        } else if (args.length == 5 && args[0].equals("plain")) {
            plain(new File(args[1]), Database.FileFormat.valueOf(args[2]), Integer.parseInt(args[3]),
                  Long.parseLong(args[4]));
        } else if (args.length == 2 && args[0].equals("dump")) {
            PrintWriter out = new PrintWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8));
            dump(new File(args[1]), out);
            out.flush();
        } else if (args.length == 2 && args[0].equals("codes")) {
            codes(new File(args[1]));
        } else {
            System.err.println("usage: JetOracle make FILE V2000|V2003 text|memo legacy|general MODELS SEED"
                               + " | plain FILE V2000|V2003 ROWS SEED | dump FILE | codes OUT_DIR");
            System.exit(2);
        }
    }

    // Names from many scripts, with case and accent variants of one another
    // (the index orders them as the sort order says, not by code unit), and
    // names that only differ in what the sort order ignores.
    private static final String[] STEMS = {
        "Škoda", "skoda", "SKODA", "Лада", "лада", "Москвич", "Γιώργος", "γιωργος", "東京", "京都",
        "서울", "עברית", "العربية", "Ölfen", "Olfen", "ölfen", "Ærø", "Straße", "STRASSE", "İstanbul",
        "Đà Nẵng", "Çorum", "Œuvre", "ﬁnal", "co-op", "coop", "O'Brien", "OBrien", "Zürich", "zurich",
        "Ñandú", "Łódź", "Þórshöfn", "Ελλάδα", "Київ", "Ереван", "ქართული", "हिन्दी", "ไทย", "Tiếng Việt",
        "Bus 🚌", "Ⅻ", "½ scale", "№ 5", "Ångström", "angstrom", "Ätna", "Aetna", "ÿ", "µ-model",
    };

    private static String name(Random rnd, int i) {
        switch (rnd.nextInt(40)) {
            case 0:
                return null;
            case 1:
                return "";
            case 2:
                return STEMS[rnd.nextInt(STEMS.length)];  // the same name again and again
            default:
                return STEMS[rnd.nextInt(STEMS.length)] + " " + rnd.nextInt(1000);
        }
    }

    private static String path(Random rnd, int i, boolean memo) {
        int pick = rnd.nextInt(200);
        if (pick == 0) return null;
        if (pick == 1) return "";
        StringBuilder p = new StringBuilder("VORLAK Catlog Files/");
        p.append(STEMS[rnd.nextInt(STEMS.length)]).append('/').append("m").append(i).append(".cat");
        if (memo && pick < 5) {
            // Long values: on one long-value page, or chained over several.
            int repeat = pick < 4 ? 40 : 300;
            StringBuilder longer = new StringBuilder();
            for (int k = 0; k < repeat; ++k) longer.append("каталог ").append(k).append('/');
            p.insert(0, longer);
        }
        return p.toString();
    }

    static void make(File file, Database.FileFormat format, boolean memo, boolean general, int models,
                     long seed) throws Exception {
        Random rnd = new Random(seed);
        try (Database db = new DatabaseBuilder(file).setFileFormat(format).create()) {
            // Text as Jet's own tools store it by default: Unicode compression on.
            ColumnBuilder catName = new ColumnBuilder("Name", DataType.TEXT).setLengthInUnits(255)
                .setCompressedUnicode(true);
            ColumnBuilder stName = new ColumnBuilder("Name", DataType.TEXT).setLengthInUnits(255)
                .setCompressedUnicode(true);
            if (general) {
                catName.setTextSortOrder(ColumnImpl.GENERAL_SORT_ORDER);
                stName.setTextSortOrder(ColumnImpl.GENERAL_SORT_ORDER);
            }
            Table category = new TableBuilder("Category")
                .addColumn(new ColumnBuilder("ID", DataType.LONG))
                .addColumn(catName)
                .addIndex(new IndexBuilder(IndexBuilder.PRIMARY_KEY_NAME).addColumns("ID").setPrimaryKey())
                .toTable(db);
            Table stervan = new TableBuilder("Stervan")
                .addColumn(new ColumnBuilder("Index", DataType.LONG))
                .addColumn(stName)
                .addColumn(memo ? new ColumnBuilder("Path", DataType.MEMO).setCompressedUnicode(true)
                                : new ColumnBuilder("Path", DataType.TEXT).setLengthInUnits(255)
                                      .setCompressedUnicode(true))
                .addColumn(new ColumnBuilder("District", DataType.INT))
                .addIndex(new IndexBuilder(IndexBuilder.PRIMARY_KEY_NAME).addColumns("Index").setPrimaryKey())
                .addIndex(new IndexBuilder("Name").addColumns("Name"))
                .addIndex(new IndexBuilder("District").addColumns("District"))
                .toTable(db);
            Table trace = new TableBuilder("trace")
                .addColumn(new ColumnBuilder("firstflag", DataType.BOOLEAN))
                .toTable(db);
            String[] groups = {"Легковые", "Grúas ñ", "バス", "Φορτηγά", "Vans"};
            for (int g = 0; g < groups.length; ++g) category.addRow(10 * (g + 1), groups[g]);
            // The models in an order of their own, so that the primary key's
            // order is not the order of the rows.
            List<Object[]> rows = new ArrayList<>();
            for (int i = 1; i <= models; ++i) {
                int district = rnd.nextInt(60) == 0 ? -1 : rnd.nextInt(groups.length);
                Object d = rnd.nextInt(300) == 0 ? null : (Object) (short) district;
                rows.add(new Object[] {i * 3 - models, name(rnd, i), path(rnd, i, memo), d});
            }
            java.util.Collections.shuffle(rows, rnd);
            stervan.addRows(rows);
            trace.addRow(format == Database.FileFormat.V2000);
        }
    }

    // A table of every kind of field the store's tables use, and an
    // autonumber, with no index: for a writer that keeps no index yet.
    static void plain(File file, Database.FileFormat format, int rows, long seed) throws Exception {
        Random rnd = new Random(seed);
        try (Database db = new DatabaseBuilder(file).setFileFormat(format).create()) {
            Table models = new TableBuilder("Models")
                .addColumn(new ColumnBuilder("Serial", DataType.LONG).setAutoNumber(true))
                .addColumn(new ColumnBuilder("Flag", DataType.BOOLEAN))
                .addColumn(new ColumnBuilder("Small", DataType.BYTE))
                .addColumn(new ColumnBuilder("Count", DataType.INT))
                .addColumn(new ColumnBuilder("Ratio", DataType.DOUBLE))
                .addColumn(new ColumnBuilder("Name", DataType.TEXT).setLengthInUnits(100)
                               .setCompressedUnicode(true))
                .addColumn(new ColumnBuilder("Path", DataType.MEMO).setCompressedUnicode(true))
                .addColumn(new ColumnBuilder("Seen", DataType.SHORT_DATE_TIME))
                .toTable(db);
            for (int i = 1; i <= rows; ++i) {
                models.addRow(null, rnd.nextBoolean(), (byte) rnd.nextInt(256),
                              (short) (rnd.nextInt(65536) - 32768), rnd.nextInt(1000) / 8.0,
                              name(rnd, i), path(rnd, i, true), new java.util.Date(1600000000000L + i));
            }
        }
    }

    // ---- dump ----

    static void json(StringBuilder out, Object v) {
        if (v == null) {
            out.append("null");
        } else if (v instanceof Boolean || v instanceof Number) {
            if (v instanceof Double && (((Double) v).isNaN() || ((Double) v).isInfinite())
                || v instanceof Float && (((Float) v).isNaN() || ((Float) v).isInfinite())) {
                json(out, v.toString());
            } else {
                out.append(v instanceof Float ? Double.toString((Float) v) : v.toString());
            }
        } else if (v instanceof byte[]) {
            StringBuilder hex = new StringBuilder();
            for (byte b : (byte[]) v) hex.append(String.format("%02x", b));
            json(out, hex.toString());
        } else {
            String s = v.toString();
            out.append('"');
            for (int i = 0; i < s.length(); ++i) {
                char c = s.charAt(i);
                if (c == '"' || c == '\\') {
                    out.append('\\').append(c);
                } else if (c < 0x20) {
                    out.append(String.format("\\u%04x", (int) c));
                } else {
                    out.append(c);
                }
            }
            out.append('"');
        }
    }

    static void rowId(StringBuilder out, Row row) {
        RowIdImpl id = (RowIdImpl) row.getId();
        out.append('[').append(id.getPageNumber()).append(',').append(id.getRowNumber()).append(']');
    }

    static void values(StringBuilder out, Row row, List<? extends Column> columns) {
        out.append('[');
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0) out.append(',');
            json(out, row.get(columns.get(i).getName()));
        }
        out.append(']');
    }

    static void dump(File file, PrintWriter writer) throws Exception {
        StringBuilder out = new StringBuilder();
        try (Database db = new DatabaseBuilder(file).setReadOnly(true).open()) {
            out.append("{\"format\":");
            json(out, db.getFileFormat().name());
            out.append(",\"tables\":{");
            boolean firstTable = true;
            for (String name : db.getTableNames()) {
                Table table = db.getTable(name);
                List<? extends Column> columns = table.getColumns();
                if (!firstTable) out.append(',');
                firstTable = false;
                json(out, name);
                out.append(":{\"fields\":[");
                for (int i = 0; i < columns.size(); ++i) {
                    if (i > 0) out.append(',');
                    json(out, columns.get(i).getName());
                }
                out.append("],\"types\":[");
                for (int i = 0; i < columns.size(); ++i) {
                    if (i > 0) out.append(',');
                    json(out, columns.get(i).getType().name());
                }
                out.append("],\"rowCount\":").append(table.getRowCount()).append(",\"rows\":[");
                StringBuilder ids = new StringBuilder();
                boolean first = true;
                for (Row row : CursorBuilder.createCursor(table)) {
                    if (!first) {
                        out.append(',');
                        ids.append(',');
                    }
                    first = false;
                    values(out, row, columns);
                    rowId(ids, row);
                }
                out.append("],\"rowIds\":[").append(ids).append("],\"indexes\":{");
                boolean firstIndex = true;
                for (Index index : table.getIndexes()) {
                    if (!firstIndex) out.append(',');
                    firstIndex = false;
                    json(out, index.getName());
                    out.append(":{\"columns\":[");
                    List<? extends Index.Column> ic = index.getColumns();
                    for (int i = 0; i < ic.size(); ++i) {
                        if (i > 0) out.append(',');
                        out.append("{\"name\":");
                        json(out, ic.get(i).getName());
                        out.append(",\"ascending\":").append(ic.get(i).isAscending());
                        Column c = ic.get(i).getColumn();
                        if (c.getType() == DataType.TEXT || c.getType() == DataType.MEMO) {
                            ColumnImpl.SortOrder so = ((ColumnImpl) c).getTextSortOrder();
                            out.append(",\"sortOrder\":[").append(so.getValue()).append(',')
                                .append(so.getVersion()).append(']');
                        }
                        out.append('}');
                    }
                    IndexImpl impl = (IndexImpl) index;
                    out.append("],\"primaryKey\":").append(index.isPrimaryKey())
                        .append(",\"unique\":").append(index.isUnique())
                        .append(",\"ignoreNulls\":").append(index.shouldIgnoreNulls())
                        .append(",\"foreignKey\":").append(index.isForeignKey())
                        .append(",\"indexData\":").append(impl.getIndexData().getIndexDataNumber())
                        .append(",\"uniqueEntryCount\":").append(impl.getUniqueEntryCount())
                        .append(",\"entryCount\":").append(impl.getIndexData().getEntryCount())
                        .append(",\"rowIds\":[");
                    StringBuilder keyed = new StringBuilder();
                    boolean firstEntry = true;
                    List<Column> keyColumns = new ArrayList<>();
                    for (Index.Column k : ic) keyColumns.add(k.getColumn());
                    for (Row row : CursorBuilder.createCursor(index)) {
                        if (!firstEntry) {
                            out.append(',');
                            keyed.append(',');
                        }
                        firstEntry = false;
                        rowId(out, row);
                        values(keyed, row, keyColumns);
                    }
                    out.append("],\"keys\":[").append(keyed).append("]}");
                }
                out.append("}}");
            }
            out.append("}}\n");
        }
        writer.print(out);
    }

    // ---- codes ----

    // Each code point of the Basic Multilingual Plane, in each text sort
    // order Jackcess knows, as it codes it for an index key: the kind of code
    // and its bytes. One table a sort order, OUT_DIR/ORDER.txt, in runs of
    // code points alike; see jet/data/README.md for the layout.
    static void codes(File outDir) throws Exception {
        String impl = "com.healthmarketscience.jackcess.impl.";
        Class<?> legacy = Class.forName(impl + "GeneralLegacyIndexCodes");
        Class<?> handler = Class.forName(impl + "GeneralLegacyIndexCodes$CharHandler");
        String[][] orders = {
            {"general97", "General97IndexCodes", "GEN_97_INSTANCE", "General, Jet 3 (1033, version -1)"},
            {"general-legacy", "GeneralLegacyIndexCodes", "GEN_LEG_INSTANCE", "General, legacy, Jet 4 (1033, version 0)"},
            {"general", "GeneralIndexCodes", "GEN_INSTANCE", "General, the newer one, Jet 4 (1033, version 1)"},
        };
        Method getHandler = legacy.getDeclaredMethod("getCharHandler", char.class);
        Method type = handler.getDeclaredMethod("getType");
        Method inline = handler.getDeclaredMethod("getInlineBytes", char.class);
        Method extra = handler.getDeclaredMethod("getExtraBytes");
        Method unprintable = handler.getDeclaredMethod("getUnprintableBytes");
        Method modifier = handler.getDeclaredMethod("getExtraByteModifier");
        Method crazy = handler.getDeclaredMethod("getCrazyFlag");
        for (Method m : new Method[] {getHandler, type, inline, extra, unprintable, modifier, crazy})
            m.setAccessible(true);
        for (String[] order : orders) {
            Field f = Class.forName(impl + order[1]).getDeclaredField(order[2]);
            f.setAccessible(true);
            Object codes = f.get(null);
            try (PrintWriter out = new PrintWriter(new OutputStreamWriter(
                     new FileOutputStream(new File(outDir, order[0] + ".txt")), StandardCharsets.US_ASCII))) {
                out.printf("# Text index codes of the sort order %s, every code point of the BMP.%n", order[3]);
                out.printf("# Made by tests/jet/oracle/JetOracle.java (codes) running Jackcess: see README.md.%n");
                out.printf("# FIRST LAST KIND INLINE STEP EXTRA UNPRINTABLE MODIFIER CRAZY%n");
                int first = 0;
                String rest = null;       // the run's fields after INLINE STEP
                BigInteger start = null;  // the run's first inline bytes, as a number
                int width = 0;            // their count
                BigInteger step = BigInteger.ZERO;
                BigInteger last = null;
                for (int c = 0; c <= 0x10000; ++c) {
                    String fields = null;
                    byte[] bytes = null;
                    if (c <= 0xFFFF) {
                        Object h = getHandler.invoke(codes, (char) c);
                        bytes = (byte[]) inline.invoke(h, (char) c);
                        fields = String.format("%s %s %s %02X %02X", type.invoke(h), hex((byte[]) extra.invoke(h)),
                                               hex((byte[]) unprintable.invoke(h)),
                                               ((Byte) modifier.invoke(h)) & 0xFF, ((Byte) crazy.invoke(h)) & 0xFF);
                    }
                    BigInteger value = bytes == null ? null : new BigInteger(1, bytes);
                    int w = bytes == null ? 0 : bytes.length;
                    if (rest != null && fields != null && fields.equals(rest) && w == width) {
                        // Inline bytes the same, or each the one before plus a steady step.
                        if (value == null) continue;
                        BigInteger d = value.subtract(last);
                        if (c - 1 == first) step = d;
                        if (d.equals(step)) {
                            last = value;
                            continue;
                        }
                    }
                    if (rest != null) {
                        String[] kind = rest.split(" ", 2);
                        out.printf("%04X %04X %s %s %s %s%n", first, c - 1, kind[0],
                                   start == null ? "-" : String.format("%0" + (2 * width) + "X", start),
                                   start == null ? "0" : step.toString(), kind[1]);
                    }
                    first = c;
                    rest = fields;
                    start = value;
                    last = value;
                    width = w;
                    step = BigInteger.ZERO;
                }
            }
        }
    }

    static String hex(byte[] b) {
        if (b == null) return "-";
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X", x));
        return s.toString();
    }
}
