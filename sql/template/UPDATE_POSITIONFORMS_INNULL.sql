SELECT tarvix_drop_routine('UPDATE_POSITIONFORMS_INNULL');
-- Forgets the state a window's row keeps for the user (the card closed at
-- exit): not open, no page, contact or folder; its place and size stay.
CREATE FUNCTION UPDATE_POSITIONFORMS_INNULL(p_FormName varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE POSITION_FORMS
     SET FormOpen = 0, NumberPage = NULL, intID_Contacts = NULL, TreeListColumnId = NULL
   WHERE id_user = p_id_user AND lower(rtrim(FormName)) = lower(rtrim(p_FormName));
END
$$;
