-- The objects of the PIN-issuing system's database that codepregen reads,
-- for a new or a test database. The program sends only these queries, in
-- SQL dialect 1:
--   select STRVALUE from DBOptions where OPTIONNAME='GENKEYS'
--   SELECT PIN FROM tbPins WHERE ufStrLength(PIN)=<length>
-- A system's own tables may hold more columns and rows; these are the ones
-- the program needs. Run it on an empty database created in dialect 1:
--   isql-fb -q -u SYSDBA -i database/schema.sql /srv/firebird/pins.fdb
-- then give each operator's database user its rights with
-- database/operator-grants.sql.

-- The key list: the row whose OPTIONNAME is GENKEYS holds it in STRVALUE,
-- for example '1-5,7'.
CREATE TABLE DBOptions (
  OPTIONNAME VARCHAR(31) NOT NULL PRIMARY KEY,
  STRVALUE VARCHAR(255)
);

-- The issued PINs, as digit texts.
CREATE TABLE tbPins (
  PIN VARCHAR(20) NOT NULL
);

-- The length of a text, by which the PINs of one length are selected.
SET TERM ^ ;
CREATE FUNCTION ufStrLength (S VARCHAR(255)) RETURNS INTEGER AS
BEGIN
  RETURN CHAR_LENGTH(S);
END^
SET TERM ; ^

COMMIT;
