SELECT tarvix_drop_routine('StarterMailField');
-- The starter card's "E-mail" field holds the contacts' addresses: while no
-- e-mail field is chosen (POST_FIELD is empty) it becomes the one, so that
-- letters from and to those addresses belong to their contacts and the card's
-- mail tab lists them. A chosen field is never changed; a database without
-- such a field is left as it is.
CREATE FUNCTION StarterMailField() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_field text;
BEGIN
  IF EXISTS (SELECT 1 FROM POST_FIELD) THEN
    RETURN;
  END IF;
  SELECT trim(f.Field) INTO v_field FROM Field_Name f
   WHERE lower(trim(f.Field_Name)) = 'e-mail'
     AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                    AND a.attname = lower(trim(f.Field)) AND a.attnum > 0 AND NOT a.attisdropped)
   ORDER BY f.id LIMIT 1;
  IF v_field IS NOT NULL THEN
    PERFORM INSERT_POST_FIELD(v_field);
  END IF;
END
$$;

SELECT StarterMailField();
