SELECT tarvix_drop_routine('BLANC_DELETE');
-- Removes a user's whole card layout, then every link-grid guide binding
-- that no element of any user carries any more.
CREATE FUNCTION BLANC_DELETE(p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM component_position cp WHERE cp.id_user = p_id_user;
  DELETE FROM contacts_design cd WHERE cd.id_user = p_id_user;
  DELETE FROM LinkGridGuide l
   WHERE NOT EXISTS (SELECT 1 FROM contacts_design cd
                      WHERE lower(btrim(cd.Component) || coalesce(cd.NumberName::text, ''))
                            = lower(btrim(l.ComponentName)));
END
$$;
