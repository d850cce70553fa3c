SELECT tarvix_drop_routine('spSaveTreeRights');
-- A role's folder rights: Den and ReadOnly of the role's tTreeDen rows by id,
-- in one statement. The administrators' role 1 keeps every folder open:
-- nothing is written for it.
CREATE FUNCTION spSaveTreeRights(p_id_role integer, p_ids bigint[], p_den smallint[], p_readonly smallint[])
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF p_id_role = 1 THEN
    RETURN;
  END IF;
  UPDATE tTreeDen t SET Den = coalesce(v.d, 0), ReadOnly = coalesce(v.ro, 0)
    FROM unnest(p_ids, p_den, p_readonly) AS v(id, d, ro)
   WHERE t.id = v.id AND t.id_role = p_id_role;
END
$$;
