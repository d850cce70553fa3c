SELECT tarvix_drop_routine('WidenMemoColumn');
-- A memo on the card holds up to 1000 characters: a text column of Contacts
-- shorter than that is widened to varchar(1000) when a card with a memo on it
-- is built. Runs with the owner's rights, so that any user's card may do it;
-- only an existing character column of Contacts is touched. Returns the
-- column's length afterwards (NULL for a column without a length limit).
CREATE FUNCTION WidenMemoColumn(p_field varchar) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_column name;
  v_length integer;
BEGIN
  -- The card designer, or the build of a card showing a memo on that field.
  IF NOT (CrmRightHeld('signed')
          AND EXISTS (SELECT 1 FROM contacts_design cd
                       WHERE lower(btrim(cd.Component)) = 'memo' AND lower(btrim(cd.Field)) = lower(trim(p_field)))) THEN
    PERFORM RequireCrmRight('cardedit');
  END IF;
  SELECT c.column_name, c.character_maximum_length INTO v_column, v_length
    FROM information_schema.columns c
   WHERE c.table_schema = 'public' AND c.table_name = 'contacts'
     AND c.column_name = lower(trim(p_field)) AND c.data_type = 'character varying';
  IF v_column IS NULL THEN
    RETURN NULL;
  END IF;
  IF v_length IS NOT NULL AND v_length < 1000 THEN
    PERFORM tarvix_contacts_view_drop();
    EXECUTE format('ALTER TABLE Contacts ALTER COLUMN %I TYPE varchar(1000)', v_column);
    PERFORM tarvix_contacts_view_build();
    -- A column this wide has no index of the grid's sort order (a long
    -- value would not fit in one): the field's indexes follow its new type.
    PERFORM tarvix_contact_search_index(v_column);
    v_length := 1000;
  END IF;
  RETURN v_length;
END
$$;
