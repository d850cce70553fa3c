SELECT tarvix_drop_routine('charlist_to_table_sp');
-- The items of a delimited list, in order and numbered from 1, with their
-- blanks around removed; the text after the last delimiter is always an
-- item, also when empty. Items keep at most 250 characters.
CREATE FUNCTION charlist_to_table_sp(p_list text, p_delimiter varchar DEFAULT ',')
RETURNS TABLE (id integer, str varchar(250))
LANGUAGE sql IMMUTABLE AS $$
  SELECT s.n::integer, left(trim(BOTH ' ' FROM s.item), 250)::varchar(250)
    FROM unnest(CASE WHEN coalesce(p_list, '') = '' THEN ARRAY['']
                     ELSE string_to_array(p_list, coalesce(p_delimiter, ',')) END)
         WITH ORDINALITY AS s(item, n)
   ORDER BY s.n;
$$;
