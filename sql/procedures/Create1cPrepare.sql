SELECT tarvix_drop_routine('Create1cPrepare');
-- Rebuilds the parts of the 1C query from the field mapping: one row per
-- 1C_FIELDS row, numbered 1, 2 ... in key order, for source attribute a and
-- its 1C type t:
--   a plain attribute (no "<>" in a, no "." in t): BeforeFrom = a;
--   a reference into another catalogue (a = attribute "<>" child attribute,
--   t naming a "Справочник"): the catalogue is joined under the alias AsWhere
--   (t's part between its first "." and "<>", with the row number) on its
--   code, and BeforeFrom is the alias's child attribute;
--   an enumeration (t containing "Перечисление", tested last so it wins):
--   BeforeFrom = its presentation, named after the attribute;
--   any other row repeats BeforeFrom and AfterWhere of the row before.
-- AsWhere is empty but for references.
CREATE FUNCTION Create1cPrepare()
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
  v_main text;
  v_i integer := 0;
  v_before text := '';
  v_after text := '';
  v_as text;
  v_a text;
  v_t text;
  v_tail text;
BEGIN
  DELETE FROM "1c_preparequery";
  SELECT coalesce(t.Name, '') INTO v_main FROM "1c_table" t ORDER BY t.id LIMIT 1;
  v_main := coalesce(v_main, '');
  FOR r IN SELECT f."1c" AS a, f."1c_type" AS t FROM "1c_fields" f ORDER BY f.id LOOP
    v_i := v_i + 1;
    v_a := coalesce(r.a, '');
    v_t := coalesce(r.t, '');
    v_as := '';
    IF position('<>' IN v_a) = 0 AND position('.' IN v_t) = 0 THEN
      v_before := v_a;
      v_after := '';
    ELSIF position('<>' IN v_a) > 0 AND position('Справочник' IN v_t) > 0 THEN
      v_tail := substr(v_t, position('.' IN v_t) + 1);
      IF position('<>' IN v_tail) > 0 THEN
        v_tail := substr(v_tail, 1, position('<>' IN v_tail) - 1);
      END IF;
      v_as := v_tail || v_i;
      v_after := 'ЛЕВОЕ СОЕДИНЕНИЕ '
                 || (CASE WHEN position('<>' IN v_t) > 0 THEN substr(v_t, 1, position('<>' IN v_t) - 1) ELSE v_t END)
                 || ' КАК ' || v_as || E'\r\n' || ' по ' || v_main || '.'
                 || substr(v_a, 1, position('<>' IN v_a) - 1) || '=' || v_as || '.КОД';
      v_before := v_as || '.' || substr(v_a, position('<>' IN v_a) + 2);
    END IF;
    IF position('Перечисление' IN v_t) > 0 THEN
      v_before := 'ПРЕДСТАВЛЕНИЕ(' || v_main || '.' || v_a || ') как ' || v_a;
      v_after := '';
      v_as := '';
    END IF;
    INSERT INTO "1c_preparequery" (id, BeforeFrom, AfterWhere, AsWhere) VALUES (v_i, v_before, v_after, v_as);
  END LOOP;
END
$$;
