SELECT tarvix_drop_routine('fsPageFromRoleJourn');
-- The pages of fsPageFromRole that keep a journal over all contacts
-- (bitJourn 1): the main window's page-journal menu.
CREATE FUNCTION fsPageFromRoleJourn(p_id_user integer)
RETURNS TABLE (id integer, name varchar, NameRus varchar, ImageInt integer, deletepages smallint,
               OnlyRead smallint, bitAllShow smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT f.* FROM fsPageFromRole(p_id_user) f
     WHERE EXISTS (SELECT 1 FROM PageName pn WHERE pn.id = f.id AND pn.bitJourn = 1)
     ORDER BY f.id;
END
$$;
