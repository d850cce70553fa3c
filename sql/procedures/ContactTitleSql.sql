SELECT tarvix_drop_routine('ContactTitleSql');
-- The expression that names the contact of the Contacts row p_alias as the
-- user p_id_user (by default the session's CRM user) reads it, for lists:
-- the value of his title column (ContactTitleField), a guide field's value as
-- its guide text; a contact with nothing there is "№" and its number. The
-- column is chosen once, so a list names all its contacts in the same read.
CREATE FUNCTION ContactTitleSql(p_alias text, p_id_user integer DEFAULT NULL) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text := ContactTitleField(coalesce(p_id_user, CurrentCrmUser()));
  v_value text;
BEGIN
  IF v_field IS NULL THEN
    RETURN format('(''№ '' || %I.id_contacts)', p_alias);
  END IF;
  v_value := format('%I.%I::text', p_alias, v_field);
  IF EXISTS (SELECT 1 FROM MultiGuide g WHERE lower(trim(g.FieldName)) = v_field) THEN
    -- The guide text by the guide's key, one index look-up a row (its alias
    -- is one no caller gives its contacts).
    v_value := format('coalesce((SELECT tg_title.Value FROM MultiGuide tg_title WHERE tg_title.id = '
                      'CASE WHEN btrim(%1$s) ~ ''^[0-9]{1,9}$'' THEN btrim(%1$s)::integer END), %1$s)', v_value);
  END IF;
  RETURN format('coalesce(nullif(btrim(%s), ''''), ''№ '' || %I.id_contacts)', v_value, p_alias);
END
$$;
