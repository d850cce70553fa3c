SELECT tarvix_drop_routine('fsSelectPageName');
-- The pages that are not deleted, with every column of their rows.
CREATE FUNCTION fsSelectPageName() RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE c refcursor;
BEGIN
  OPEN c FOR SELECT * FROM PageName WHERE coalesce(deletepages, 0) = 0 ORDER BY id;
  RETURN c;
END
$$;
