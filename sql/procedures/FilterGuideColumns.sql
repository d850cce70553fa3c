SELECT tarvix_drop_routine('FilterGuideColumns');
-- The guide columns of a filter's rows: for every guide field of Field_Name
-- that is a column of Contacts (alias k), the text of its guide value ('' when
-- there is none) as "#" + the field, in the fields' order. `cols` is the
-- select list, each item followed by ", "; `joins` reads the texts.
CREATE FUNCTION FilterGuideColumns(OUT cols text, OUT joins text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_n integer := 0;
  r record;
BEGIN
  cols := '';
  joins := '';
  FOR r IN
    SELECT lower(trim(f.Field)) AS field FROM Field_Name f
     WHERE f.Guide = 1
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                      AND a.attname = lower(trim(f.Field)) AND a.attnum > 0 AND NOT a.attisdropped)
     GROUP BY lower(trim(f.Field)) ORDER BY 1
  LOOP
    v_n := v_n + 1;
    cols := cols || format('coalesce(g%s.Value, '''') AS %I, ', v_n, '#' || r.field);
    -- A guide column holds the id of its guide value as text.
    joins := joins || format(' LEFT JOIN MultiGuide g%1$s ON g%1$s.id::text = trim(k.%2$I::text)', v_n, r.field);
  END LOOP;
END
$$;
