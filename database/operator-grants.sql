-- The rights an operator's database user needs to run codepregen: reading
-- the key list and the issued PINs, and calling the length function (a
-- PSQL function needs EXECUTE; an external one declared with DECLARE
-- EXTERNAL FUNCTION needs no right). Nothing that writes.
-- Written for the user CODEPREGEN_OPERATOR; for another user, replace the
-- name, as the database's owner or SYSDBA:
--   sed 's/CODEPREGEN_OPERATOR/IVANOV/g' database/operator-grants.sql |
--     isql-fb -q -u SYSDBA dbserver:/srv/firebird/pins.fdb
-- On a server the user must also exist in its security database
-- (CREATE USER IVANOV PASSWORD '...'; as SYSDBA).

GRANT SELECT ON DBOptions TO USER CODEPREGEN_OPERATOR;
GRANT SELECT ON tbPins TO USER CODEPREGEN_OPERATOR;
GRANT EXECUTE ON FUNCTION ufStrLength TO USER CODEPREGEN_OPERATOR;

COMMIT;
