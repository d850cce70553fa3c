SELECT tarvix_drop_routine('spSaveMenuRights');
-- A role's menu rights as the menu-rights window shows them: p_types[i] for
-- the item p_ids[i] (ACCESS_CHECK each), all in one call and one transaction.
CREATE FUNCTION spSaveMenuRights(p_id_role integer, p_ids integer[], p_types smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE r record;
BEGIN
  PERFORM RequireCrmAdministrator();
  FOR r IN SELECT v.id, v.t FROM unnest(p_ids, p_types) WITH ORDINALITY AS v(id, t, n) ORDER BY v.n LOOP
    PERFORM ACCESS_CHECK(p_id_role, r.id, r.t);
  END LOOP;
END
$$;
