SELECT tarvix_drop_routine('DELETE_POST');
-- Removes the letter of that guid from the letters filed with contacts
-- (harvested and sent letters) together with its attachments. The mail store
-- (POST_POP3) is left to the caller, which renames the letter's file first.
CREATE FUNCTION DELETE_POST(p_Guid varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM POST_ATTACHMENT WHERE id_postdatabase IN (SELECT d.id FROM POST_DATABASE d WHERE d.guid = p_Guid);
  DELETE FROM POST_DATABASE WHERE guid = p_Guid;
END
$$;
