-- The tables of a new store.
--
-- Category: one row per model group; a group's position is its place in the
-- order of ID.
-- Stervan: one row per model; District holds the group position, Name is
-- compared without regard to letter case, Path is the catalog file's path.
-- trace: the first-run flag, -1 for True and 0 for False (any non-zero value is
-- read as True).
CREATE TABLE Category (
    ID INTEGER,
    name TEXT
);

CREATE TABLE Stervan (
    "Index" INTEGER,
    Name TEXT COLLATE NOCASE,
    Path TEXT,
    District INTEGER
);

-- A group's models come sorted from here (rowid, the tie-break, is part of it).
CREATE INDEX StervanDistrictName ON Stervan (District, Name);

CREATE TABLE trace (
    firstflag INTEGER
);

INSERT INTO trace (firstflag) VALUES (0);
