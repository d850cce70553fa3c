SELECT tarvix_drop_routine('INSERT_CheckFields');
-- Writes a field's input checks: its FIELDS_CHECK row is made or updated.
CREATE FUNCTION INSERT_CheckFields(p_id_field integer, p_check integer, p_CheckAsVisible integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO FIELDS_CHECK (id_field, "check", CheckAsVisible) VALUES (p_id_field, coalesce(p_check, 0), p_CheckAsVisible)
  ON CONFLICT (id_field) DO UPDATE SET "check" = excluded."check", CheckAsVisible = excluded.CheckAsVisible;
END
$$;
