SELECT tarvix_drop_routine('INSERT_FIRSTNUMBER');
-- Run after a contact field is deleted: the users' inspector rows of fields
-- that are no longer columns of Contacts go, so that the inspector numbers
-- start from the fields that exist.
CREATE FUNCTION INSERT_FIRSTNUMBER() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM Position_Table pt
   WHERE pt.Field IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM pg_attribute a
                      WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped
                        AND a.attname = lower(btrim(pt.Field)));
END
$$;
