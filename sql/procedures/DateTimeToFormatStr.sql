SELECT tarvix_drop_routine('DateTimeToFormatStr');
-- A date as "dd/mm/yyyy"; '' before 1970, null for null.
CREATE FUNCTION DateTimeToFormatStr(p_dt timestamp) RETURNS varchar
LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE WHEN p_dt IS NULL THEN NULL
               WHEN p_dt < timestamp '1970-01-01' THEN ''
               ELSE to_char(p_dt, 'DD/MM/YYYY') END)::varchar(16);
$$;
