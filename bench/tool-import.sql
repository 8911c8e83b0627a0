-- What `stervan-store import-csv STORE models.csv` does, from the sqlite3 shell:
-- in one transaction, the CSV (header group,name,path, groups by name) into a
-- temporary table, then one insert that resolves each group name to its
-- position and numbers Index on from the highest. Run in the folder that holds
-- models.csv:
--   sqlite3 -init tool-import.sql STORE .quit
.bail on
BEGIN IMMEDIATE;
CREATE TEMP TABLE incoming ("group" TEXT, name TEXT, path TEXT);
.import --csv --skip 1 models.csv incoming
INSERT INTO Stervan ("Index", Name, Path, District)
  SELECT (SELECT ifnull(max("Index"), 0) FROM Stervan) + row_number() OVER (ORDER BY i.rowid),
         i.name, nullif(i.path, ''), g.p
  FROM incoming i
  JOIN (SELECT row_number() OVER (ORDER BY ID) - 1 AS p, name FROM Category) g
    ON g.name = i."group";
COMMIT;
