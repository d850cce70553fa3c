SELECT tarvix_drop_routine('IsPageTable');
-- Whether the table of that name (letter case and blanks aside) is a page's
-- own table: a table of the public schema with the columns every page table
-- is made with (id, id_contacts, id_user, daterecord). The routines that
-- change page tables with the owner's rights touch no other table.
CREATE FUNCTION IsPageTable(p_name varchar) RETURNS boolean
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT count(*) = 4 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
   WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND c.relname = lower(btrim(p_name))
     AND a.attnum > 0 AND NOT a.attisdropped AND a.attname IN ('id', 'id_contacts', 'id_user', 'daterecord')
$$;
