SELECT tarvix_drop_routine('ContColor');
-- The colour mark of a contact as stored, '0' when it has none.
CREATE FUNCTION ContColor(p_id_contacts integer) RETURNS varchar
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT cc.Color FROM ContactsColor cc WHERE cc.id_contacts = p_id_contacts), '0')::varchar(250);
$$;
