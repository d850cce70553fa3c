SELECT tarvix_drop_routine('SELECT_PAGES_LINKGRID');
-- Search in the multi-value guide selections and the linked tables: each
-- value is tested by the one rule of every way of asking (tarvix_value_test),
-- as the contact search by one field tests a text field: a "*" at an end of
-- the mask asks for the values that begin or end with the rest (at both,
-- that contain it), none for the values equal to it; letter case and
-- trailing blanks, tabs and no-break spaces do not count, "%" and "_" are
-- characters. Hits, in this order: guide
-- selections whose guide value matches (Elements = the field's caption,
-- Value1 = the value); first-level linked rows with a match among Name,
-- Comment2 .. Comment5 (Elements "LinkGrid", Value1 .. Value5 = those five);
-- second-level rows likewise, under the contact of their first-level row.
-- Each hit once per folder of its contact that is allowed to the user (a
-- role of the user allows it, or it has no tTreeDen row), numbered id from 1.
CREATE FUNCTION SELECT_PAGES_LINKGRID(p_Mask varchar, p_id_user integer)
RETURNS TABLE (id integer, Elements varchar, id_contacts integer, Value1 varchar, Value2 varchar, Value3 varchar,
               Value4 varchar, Value5 varchar, id_tree integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_value text;
  v_op text;
BEGIN
  SELECT st.value, st.op INTO v_value, v_op FROM tarvix_star_search(btrim(coalesce(p_Mask, ''))) st;
  RETURN QUERY EXECUTE format($q$
    WITH hits AS (
      SELECT 1 AS part, m.id::bigint AS ord, coalesce(fn.Field_Name, m.Field)::varchar AS el, m.id_contacts::integer AS ct,
             mg.Value::varchar AS v1, NULL::varchar AS v2, NULL::varchar AS v3, NULL::varchar AS v4, NULL::varchar AS v5
        FROM Contacts_MGuide m
        JOIN MultiGuide mg ON mg.id = m.id_guide
        LEFT JOIN LATERAL (SELECT f.Field_Name FROM Field_Name f
                            WHERE lower(trim(f.Field)) = lower(trim(m.Field)) ORDER BY f.id LIMIT 1) fn ON true
       WHERE %1$s
      UNION ALL
      SELECT 2, a.id, 'LinkGrid'::varchar, a.id_contacts,
             a.Name::varchar, a.Comment2::varchar, a.Comment3::varchar, a.Comment4::varchar, a.Comment5::varchar
        FROM Contacts_AdditionalInfo a
       WHERE a.id_contacts IS NOT NULL AND (%2$s)
      UNION ALL
      SELECT 3, a.id, 'LinkGrid'::varchar, p.id_contacts,
             a.Name::varchar, a.Comment2::varchar, a.Comment3::varchar, a.Comment4::varchar, a.Comment5::varchar
        FROM Contacts_AdditionalInfo a
        JOIN Contacts_AdditionalInfo p ON p.id = a.id_parent
       WHERE a.id_contacts IS NULL AND (%2$s))
    SELECT (row_number() OVER (ORDER BY h.part, h.ord, l.id_tree, l.id_key))::integer,
           h.el, h.ct, h.v1, h.v2, h.v3, h.v4, h.v5, l.id_tree
      FROM hits h
      JOIN linksTreeContacts l ON l.id_contacts = h.ct
     WHERE l.id_tree IN (SELECT td.id_tree FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role
                          WHERE ur.id_user = $1 AND td.Den = 1)
        OR NOT EXISTS (SELECT 1 FROM tTreeDen t2 WHERE t2.id_tree = l.id_tree)
     ORDER BY 1$q$,
    tarvix_value_test('mg.Value', 'S', v_op, v_value),
    (SELECT string_agg(tarvix_value_test('a.' || c, 'S', v_op, v_value), ' OR ')
       FROM unnest(ARRAY['Name', 'Comment2', 'Comment3', 'Comment4', 'Comment5']) c))
    USING p_id_user;
END
$$;
