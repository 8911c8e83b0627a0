// Prints every user table of a Jet file as JSON, read by npm's mdb-reader:
// {"Table": {"fields": [...], "rows": [[...], ...]}}. Null is null.
//
//   node mdbreader_dump.mjs NODE_DIR FILE
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [nodeDir, file] = process.argv.slice(2);
const entry = join(nodeDir, "node_modules", "mdb-reader", "lib", "node", "index.js");
const { default: MDBReader } = await import(pathToFileURL(entry).href);
const reader = new MDBReader(readFileSync(file));
const out = {};
for (const name of reader.getTableNames()) {
    const table = reader.getTable(name);
    const fields = table.getColumnNames();
    const rows = table.getData().map((row) => fields.map((f) => row[f]));
    out[name] = { fields, rows };
}
process.stdout.write(JSON.stringify(out));
