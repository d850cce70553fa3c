SELECT tarvix_drop_routine('spSqlRightSave');
-- Stores the SQL-script right of the users given, pairwise (p_ids[i] gets
-- p_visible[i]), in one statement. Only a CRM administrator changes it.
CREATE FUNCTION spSqlRightSave(p_ids integer[], p_visible smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF coalesce(array_length(p_ids, 1), 0) <> coalesce(array_length(p_visible, 1), 0) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'spSqlRightSave: the lists differ in length.';
  END IF;
  UPDATE SQLRight r SET BitVisible = v.vis
    FROM unnest(p_ids, p_visible) AS v(id, vis)
   WHERE r.id_user = v.id;
END
$$;
