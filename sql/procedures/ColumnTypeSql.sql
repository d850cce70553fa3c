SELECT tarvix_drop_routine('ColumnTypeSql');
-- The column type for a type word as the design tables keep it: SQL Server
-- words ("int", "datetime", "varchar(250)", "image", "float"...), "1", "link"
-- and an empty word for varchar(250), "GuiIm" (a nomenclature item) for
-- bigint. Any other word is refused, so that a stored word never changes the
-- statement a type is put into.
CREATE FUNCTION ColumnTypeSql(p_word varchar) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  w text := regexp_replace(translate(lower(btrim(coalesce(p_word, ''))), '[]', ''), '\s+', ' ', 'g');
  m text[];
BEGIN
  IF w IN ('', '1', 'link') THEN RETURN 'varchar(250)'; END IF;
  IF w = 'guiim' THEN RETURN 'bigint'; END IF;
  IF w IN ('int', 'integer') THEN RETURN 'integer'; END IF;
  IF w IN ('bigint', 'smallint') THEN RETURN w; END IF;
  IF w IN ('bit', 'tinyint') THEN RETURN 'smallint'; END IF;
  IF w IN ('float', 'real', 'double precision') THEN RETURN 'double precision'; END IF;
  IF w IN ('money', 'smallmoney') THEN RETURN 'numeric(19,4)'; END IF;
  IF w IN ('datetime', 'smalldatetime', 'date', 'timestamp') THEN RETURN 'timestamp'; END IF;
  IF w IN ('image', 'varbinary(max)', 'bytea') THEN RETURN 'bytea'; END IF;
  IF w IN ('text', 'ntext', 'varchar(max)', 'nvarchar(max)') THEN RETURN 'text'; END IF;
  m := regexp_match(w, '^n?(?:var)?char ?\( ?([0-9]{1,4}) ?\)$');
  IF m IS NOT NULL AND m[1]::integer BETWEEN 1 AND 8000 THEN
    RETURN 'varchar(' || m[1]::integer || ')';
  END IF;
  m := regexp_match(w, '^(?:numeric|decimal) ?\( ?([0-9]{1,2}) ?(?:, ?([0-9]{1,2}) ?)?\)$');
  IF m IS NOT NULL AND m[1]::integer BETWEEN 1 AND 38 AND coalesce(m[2], '0')::integer <= m[1]::integer THEN
    RETURN 'numeric(' || m[1]::integer || ',' || coalesce(m[2], '0')::integer || ')';
  END IF;
  RAISE EXCEPTION 'unknown column type "%"', p_word USING ERRCODE = '22023';
END
$$;
