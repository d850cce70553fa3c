-- Whether a rights table has no row yet for a role (the per-role tables) or
-- for a folder (tTreeDen): the start-up of the client creates missing rows
-- of a role with their defaults, and a new folder gets its first rows; the
-- user role may add such rows only then (row security of these tables).
CREATE OR REPLACE FUNCTION tarvix_rights_row_missing(p_table text, p_key integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE missing boolean;
BEGIN
  IF lower(p_table) NOT IN ('tusertree', 'troletablepanel', 'trolecardedit', 'ttreeden') THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT NOT EXISTS (SELECT 1 FROM %I WHERE %I = $1)', lower(p_table),
                 CASE lower(p_table) WHEN 'ttreeden' THEN 'id_tree' ELSE 'id_role' END)
    INTO missing USING p_key;
  RETURN missing;
END
$$;
