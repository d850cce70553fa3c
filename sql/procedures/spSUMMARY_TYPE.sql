SELECT tarvix_drop_routine('spSUMMARY_TYPE');
-- Stores the footer-summary kinds of a project grid's columns: names and
-- kinds are two comma lists in the same order. "cstNone" removes the totals
-- built on the column and frees its kinds; a column without a live row gets
-- one, otherwise the kind is written where no total depends on it. Returns
-- the pairs present in both lists.
CREATE FUNCTION spSUMMARY_TYPE(p_GridName varchar, p_FieldName text, p_FieldType text)
RETURNS TABLE (id integer, F varchar, T varchar)
LANGUAGE plpgsql AS $$
DECLARE
  r record;
BEGIN
  FOR r IN
    SELECT n.id AS i, n.str AS name, k.str AS kind
      FROM charlist_to_table_sp(p_FieldName) n LEFT JOIN charlist_to_table_sp(p_FieldType) k ON k.id = n.id
     ORDER BY n.id
  LOOP
    IF r.kind = 'cstNone' THEN
      DELETE FROM PROJECTS_SUMMARY_ITOG si WHERE si.id_parent::text = trim(r.name);
      UPDATE PROJECTS_SUMMARY_TYPE st SET FlagITOG = 0 WHERE lower(trim(st.FieldName)) = lower(trim(r.name));
    END IF;
    IF NOT EXISTS (SELECT 1 FROM PROJECTS_SUMMARY_TYPE st
                    WHERE coalesce(st.FlagDelete, 0) = 0 AND lower(trim(st.TableName)) = lower(trim(p_GridName))
                      AND lower(trim(st.FieldName)) = lower(trim(r.name))) THEN
      INSERT INTO PROJECTS_SUMMARY_TYPE (TableName, FieldName, FieldType, FlagDelete, FlagITOG)
        VALUES (p_GridName, r.name, r.kind, 0, 0);
    ELSE
      UPDATE PROJECTS_SUMMARY_TYPE st SET FieldType = r.kind
       WHERE coalesce(st.FlagDelete, 0) = 0 AND lower(trim(st.TableName)) = lower(trim(p_GridName))
         AND lower(trim(st.FieldName)) = lower(trim(r.name)) AND coalesce(st.FlagITOG, 0) = 0;
    END IF;
  END LOOP;
  RETURN QUERY
    SELECT n.id, n.str, k.str FROM charlist_to_table_sp(p_FieldName) n JOIN charlist_to_table_sp(p_FieldType) k
        ON k.id = n.id
     ORDER BY n.id;
END
$$;
