-- The contact fields (Contacts columns, lower case) that the CRM user of
-- this connection may not change: one of his roles has the field read only.
-- None for an administrator.
CREATE OR REPLACE FUNCTION tarvix_readonly_columns() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE WHEN CrmAdministrator() THEN '{}'::text[]
              ELSE coalesce(array_agg(DISTINCT lower(btrim(f.Field))), '{}') END
    FROM Field_Name f
    JOIN tColumnRole cr ON cr.id_column = f.id AND coalesce(cr.OnlyRead, 0) = 1
    JOIN tUserRole ur ON ur.id_role = cr.id_role AND ur.id_user = CurrentCrmUser()
$$;

-- The statement trigger of Contacts: a change of a field the user may not
-- change (tarvix_readonly_columns) is refused with the card's message,
-- whichever way it comes. One look per statement, over the changed rows.
CREATE OR REPLACE FUNCTION tarvix_contact_columns_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_cols text[] := tarvix_readonly_columns();
  v_cond text;
  v_changed boolean;
BEGIN
  IF cardinality(v_cols) = 0 THEN
    RETURN NULL;
  END IF;
  SELECT string_agg(format('o.%1$I::text IS DISTINCT FROM n.%1$I::text', a.attname), ' OR ') INTO v_cond
    FROM pg_attribute a
   WHERE a.attrelid = TG_RELID AND a.attnum > 0 AND NOT a.attisdropped AND a.attname = ANY (v_cols);
  IF v_cond IS NULL THEN
    RETURN NULL;
  END IF;
  EXECUTE 'SELECT EXISTS (SELECT 1 FROM tarvix_old_contacts o JOIN tarvix_new_contacts n USING (id_contacts) WHERE '
          || v_cond || ')' INTO v_changed;
  IF v_changed THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Вам запрещено редактирование этого поля.';
  END IF;
  RETURN NULL;
END
$$;
