SELECT tarvix_drop_routine('multiGuideForContacts');
-- The text of the guide value of that id, deleted or not; NULL when there is
-- none. Guide columns hold the id as text, so a text argument is read as an
-- id when it is one.
CREATE FUNCTION multiGuideForContacts(p_id bigint)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (
    SELECT mg.Value FROM MultiGuide mg WHERE mg.id = p_id LIMIT 1);
END
$$;
CREATE FUNCTION multiGuideForContacts(p_id text)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (
    SELECT mg.Value FROM MultiGuide mg WHERE mg.id::text = trim(p_id) LIMIT 1);
END
$$;
