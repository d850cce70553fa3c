SELECT tarvix_drop_routine('tarvix_delete_contact_field');
-- Deletes the contact field with that caption and what refers to it: the
-- design rows of every user showing it with their places, its guide values,
-- its Field_Name rows, page columns using it as their guide (retired), and
-- the Contacts column. One transaction: when the server refuses to drop the
-- column (something depends on it) nothing is deleted. id_contacts and an
-- unknown caption delete nothing. Open windows hear "field <column>" on the
-- channel tarvix_contact_changed. INSERT_FIRSTNUMBER runs in every case.
-- Runs with the owner's rights and checks no right: only routines that have
-- checked theirs call it (the user role may not run it).
CREATE FUNCTION tarvix_delete_contact_field(p_FieldName varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_field varchar;
  v_guide integer;
BEGIN
  SELECT btrim(f.Field), coalesce(f.Guide, 0) INTO v_field, v_guide FROM Field_Name f
   WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName)) ORDER BY f.id LIMIT 1;
  IF FOUND AND coalesce(v_field, '') <> '' AND lower(v_field) <> 'id_contacts' THEN
    DELETE FROM component_position cp
     WHERE cp.id_component IN (SELECT cd.id FROM contacts_design cd WHERE lower(btrim(cd.Field)) = lower(v_field));
    DELETE FROM contacts_design cd WHERE lower(btrim(cd.Field)) = lower(v_field);
    DELETE FROM MultiGuide mg WHERE lower(btrim(mg.FieldName)) = lower(v_field);
    DELETE FROM Field_Name f WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName));
    IF v_guide = 1 THEN
      UPDATE PageField pf SET DeletePages = 1 WHERE lower(rtrim(pf.GuideName)) = lower(rtrim(p_FieldName));
    END IF;
    IF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0
                  AND NOT a.attisdropped AND a.attname = lower(v_field)) THEN
      PERFORM tarvix_contacts_view_drop();
      EXECUTE format('ALTER TABLE Contacts DROP COLUMN %I', lower(v_field));
      PERFORM tarvix_contacts_view_build();
    END IF;
    -- Open cards and grids of colleagues drop the field when the
    -- transaction commits.
    PERFORM pg_notify('tarvix_contact_changed', 'field ' || lower(v_field));
  END IF;
  PERFORM INSERT_FIRSTNUMBER();
END
$$;
