SELECT tarvix_drop_routine('spSaveColumnRights');
-- A role's contact-field rights (ACCESS_COLUMNCHECK for every field shown),
-- in one call and one transaction.
CREATE FUNCTION spSaveColumnRights(p_id_role integer, p_ids integer[], p_types smallint[], p_onlyread smallint[],
    p_controlexit smallint[], p_stopexit smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE r record;
BEGIN
  PERFORM RequireCrmAdministrator();
  FOR r IN SELECT v.* FROM unnest(p_ids, p_types, p_onlyread, p_controlexit, p_stopexit)
                            WITH ORDINALITY AS v(id, t, ro, ce, se, n) ORDER BY v.n LOOP
    PERFORM ACCESS_COLUMNCHECK(p_id_role, r.id, coalesce(r.t, 0), coalesce(r.ro, 0), coalesce(r.ce, 0),
                               coalesce(r.se, 0));
  END LOOP;
END
$$;
