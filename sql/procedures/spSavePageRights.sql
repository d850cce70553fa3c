SELECT tarvix_drop_routine('spSavePageRights');
-- A role's page rights (ACCESS_PAGECHECK_NC for every page shown), in one
-- call and one transaction. The contact history (page -1) is always allowed;
-- role 1 gets every page allowed, writable and counted in time.
CREATE FUNCTION spSavePageRights(p_id_role integer, p_ids integer[], p_types smallint[], p_onlyread smallint[],
    p_withouttime smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE r record;
BEGIN
  PERFORM RequireCrmAdministrator();
  FOR r IN SELECT v.* FROM unnest(p_ids, p_types, p_onlyread, p_withouttime) WITH ORDINALITY AS v(id, t, ro, wt, n)
            ORDER BY v.n LOOP
    IF p_id_role = 1 THEN
      PERFORM ACCESS_PAGECHECK_NC(p_id_role, r.id, 1, 0, 0);
    ELSE
      PERFORM ACCESS_PAGECHECK_NC(p_id_role, r.id, CASE WHEN r.id = -1 THEN 1 ELSE coalesce(r.t, 0) END,
                                  coalesce(r.ro, 0), coalesce(r.wt, 0));
    END IF;
  END LOOP;
END
$$;
