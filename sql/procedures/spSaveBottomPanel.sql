SELECT tarvix_drop_routine('spSaveBottomPanel');
-- The further switches of a role and the database's module switches, as the
-- window "Дополнительно" saves them, in one transaction: a refusal leaves the
-- previous rows. Role 1 always gets every right. The module row is replaced
-- as a whole (TaskWork cleared); the phone program's name is a parameter.
CREATE FUNCTION spSaveBottomPanel(p_id_role integer, p_visible smallint, p_excel smallint, p_usermicro smallint,
    p_cardedit smallint, p_hideguides smallint, p_userpage smallint, p_addinforeadonly smallint,
    p_invisiblepay smallint, p_deletecont smallint,
    p_tree smallint, p_sch smallint, p_adv smallint, p_project smallint, p_postletter smallint,
    p_taskpostpone smallint, p_currency smallint, p_phone varchar, p_datetask smallint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  PERFORM spSchColumns();
  IF p_id_role = 1 THEN
    p_visible := 1; p_excel := 1; p_usermicro := 1; p_cardedit := 1; p_userpage := 1; p_deletecont := 1;
    p_hideguides := 0; p_addinforeadonly := 0; p_invisiblepay := 0;
  END IF;
  INSERT INTO tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible)
    SELECT p_id_role, 1, 1, 1 WHERE NOT EXISTS (SELECT 1 FROM tRoleTablePanel WHERE id_role = p_id_role);
  UPDATE tRoleTablePanel SET visible = p_visible, ExcelVisible = p_excel, UserMicroVisible = p_usermicro,
         HideGuidesPanel = p_hideguides, VisibleUserPage = p_userpage, AddInfoReadOnly = p_addinforeadonly,
         InvisiblePay = p_invisiblepay, AdditionalMenu = 1, DeleteCont = p_deletecont
   WHERE id_role = p_id_role;
  INSERT INTO tRoleCardEdit (id_role, Visible)
    SELECT p_id_role, 1 WHERE NOT EXISTS (SELECT 1 FROM tRoleCardEdit WHERE id_role = p_id_role);
  UPDATE tRoleCardEdit SET Visible = p_cardedit WHERE id_role = p_id_role;
  DELETE FROM SCH;
  INSERT INTO SCH (id, CheckedTree, CheckedSch, CheckedAdv, CheckedProject, PostLetter, TaskPostpone, CurrencyValue,
                   PhoneName, bDateTask)
  VALUES (1, p_tree, p_sch, p_adv, p_project, p_postletter, p_taskpostpone, p_currency, btrim(coalesce(p_phone, '')),
          p_datetask);
END
$$;
