SELECT tarvix_drop_routine('SAVE_POSITION_BLANC');
-- Copies one window's placement from one user to another: the target's rows
-- of that window are replaced by the source's, without a current contact.
CREATE FUNCTION SAVE_POSITION_BLANC(p_id_user_source integer, p_id_user_dest integer, p_FormName varchar)
RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM POSITION_FORMS pf WHERE pf.id_user = p_id_user_dest AND lower(rtrim(pf.FormName)) = lower(rtrim(p_FormName));
  INSERT INTO POSITION_FORMS (FormName, X, Y, Width, Height, id_user, FormOpen, NumberPage, intID_Contacts,
                              TreeListColumnId, WidthTree, HeightTree)
  SELECT pf.FormName, pf.X, pf.Y, pf.Width, pf.Height, p_id_user_dest, pf.FormOpen, pf.NumberPage, 0,
         pf.TreeListColumnId, pf.WidthTree, pf.HeightTree
    FROM POSITION_FORMS pf
   WHERE pf.id_user = p_id_user_source AND lower(rtrim(pf.FormName)) = lower(rtrim(p_FormName))
   ORDER BY pf.id;
END
$$;
