SELECT tarvix_drop_routine('SELECT_ACCESSCOLUMN');
-- The field rights of a role, one row per contact field by id: TYPE 1 when
-- the role has a row for the field (every field for role 1), OnlyRead from
-- that row (0 for role 1), ControlExit and StopExit from that row for every
-- role, role 1 included (0 without a row).
CREATE FUNCTION SELECT_ACCESSCOLUMN(p_id_role integer)
RETURNS TABLE (id integer, EngName varchar, RusName varchar, "TYPE" smallint, OnlyRead smallint,
               ControlExit smallint, StopExit smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT fn.id, fn.Field::varchar, fn.Field_Name::varchar,
           (CASE WHEN p_id_role = 1 OR cr.n > 0 THEN 1 ELSE 0 END)::smallint,
           (CASE WHEN p_id_role = 1 THEN 0 ELSE coalesce(cr.ro, 0) END)::smallint,
           coalesce(cr.ce, 0)::smallint, coalesce(cr.se, 0)::smallint
      FROM Field_Name fn
      LEFT JOIN LATERAL (SELECT count(*) AS n, max(c.OnlyRead) AS ro, max(c.ControlExit) AS ce,
                                max(c.StopExit) AS se
                           FROM tColumnRole c WHERE c.id_role = p_id_role AND c.id_column = fn.id) cr ON true
     ORDER BY fn.id;
END
$$;
