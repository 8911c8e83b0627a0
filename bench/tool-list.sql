-- What `stervan-store list STORE --csv` writes, from the sqlite3 shell in one
-- query: the header, then every group in ID order with its models in name order
-- (a group without models on a line of its own), each text in CSV quotes when
-- it holds a comma, a quote or a line break. (The suites hold no rows of no
-- group, which the tool lists after the groups.)
--   sqlite3 -init bench/tool-list.sql STORE .quit
SELECT 'group_position,group,model_position,model,path';
WITH g AS MATERIALIZED (
  SELECT row_number() OVER (ORDER BY ID) - 1 AS p,
         CASE WHEN instr(name, ',') OR instr(name, '"') OR instr(name, char(10))
                   OR instr(name, char(13))
              THEN '"' || replace(name, '"', '""') || '"' ELSE ifnull(name, '') END AS q
  FROM Category)
SELECT g.p || ',' || g.q || ',' ||
       CASE WHEN s.rowid IS NULL THEN ''
            ELSE row_number() OVER (PARTITION BY g.p ORDER BY s.Name, s.rowid) - 1 END || ',' ||
       CASE WHEN instr(s.Name, ',') OR instr(s.Name, '"') OR instr(s.Name, char(10))
                 OR instr(s.Name, char(13))
            THEN '"' || replace(s.Name, '"', '""') || '"' ELSE ifnull(s.Name, '') END || ',' ||
       CASE WHEN instr(s.Path, ',') OR instr(s.Path, '"') OR instr(s.Path, char(10))
                 OR instr(s.Path, char(13))
            THEN '"' || replace(s.Path, '"', '""') || '"' ELSE ifnull(s.Path, '') END
FROM g LEFT JOIN Stervan s ON s.District = g.p;
