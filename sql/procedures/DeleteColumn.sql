SELECT tarvix_drop_routine('DeleteColumn');
-- Deletes the contact field with that caption and what refers to it (see
-- tarvix_delete_contact_field), for a user with the field-deleting right.
-- Runs with the owner's rights, so that any user may drop a column another
-- made.
CREATE FUNCTION DeleteColumn(p_FieldName varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmRight('menu:74', 'menu:153');
  PERFORM tarvix_delete_contact_field(p_FieldName);
END
$$;
