SELECT tarvix_drop_routine('SAVE_POSITION_FORMS');
-- Place and size of a window for a user, with the card's last state.
CREATE FUNCTION SAVE_POSITION_FORMS(p_FormName varchar, p_X integer, p_Y integer,
    p_Width integer, p_Height integer, p_id_user integer, p_FormOpen integer,
    p_NumberPage integer, p_intID_Contacts bigint, p_TreeListColumnId bigint,
    p_WidthTree integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE POSITION_FORMS
     SET X = p_X, Y = p_Y, Width = p_Width, Height = p_Height, FormOpen = p_FormOpen,
         NumberPage = p_NumberPage, intID_Contacts = p_intID_Contacts,
         TreeListColumnId = p_TreeListColumnId, WidthTree = p_WidthTree
   WHERE id_user = p_id_user AND lower(rtrim(FormName)) = lower(rtrim(p_FormName));
  IF NOT FOUND THEN
    INSERT INTO POSITION_FORMS (FormName, X, Y, Width, Height, id_user, FormOpen, NumberPage,
                                intID_Contacts, TreeListColumnId, WidthTree)
    VALUES (p_FormName, p_X, p_Y, p_Width, p_Height, p_id_user, p_FormOpen, p_NumberPage,
            p_intID_Contacts, p_TreeListColumnId, p_WidthTree);
  END IF;
END
$$;
