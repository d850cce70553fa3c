SELECT tarvix_drop_routine('spCloneRole');
-- A new role named p_Name with the source role's comment and all its rights:
-- its rows of tUserTree, tUserPage, tTreeDen, tRoleTablePanel, tRoleCardEdit,
-- tReportRole, tMenuRole, tColumnRole and tAdvReportRole. Members are not
-- copied. Res: the new role's id. One call is one transaction: a failure
-- leaves no part of the copy behind.
CREATE FUNCTION spCloneRole(p_id_role_sour integer, p_Name varchar)
RETURNS TABLE (Res integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_new integer;
BEGIN
  -- Rights change only at an administrator's hand.
  PERFORM RequireCrmAdministrator();
  INSERT INTO tRole (name, comment)
    SELECT p_Name, (SELECT r.comment FROM tRole r WHERE r.id_role = p_id_role_sour)
  RETURNING id_role INTO v_new;

  INSERT INTO tUserTree (id_role, Edit_Tree)
    SELECT v_new, s.Edit_Tree FROM tUserTree s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tUserPage (id_role, id_page, OnlyRead, WithoutTime)
    SELECT v_new, s.id_page, s.OnlyRead, s.WithoutTime FROM tUserPage s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tTreeDen (id_role, id_tree, Den, ReadOnly)
    SELECT v_new, s.id_tree, s.Den, s.ReadOnly FROM tTreeDen s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, HideGuidesPanel, VisibleUserPage,
                               AddInfoReadOnly, AdditionalMenu, PostQuery, InvisiblePay)
    SELECT v_new, s.visible, s.ExcelVisible, s.UserMicroVisible, s.HideGuidesPanel, s.VisibleUserPage,
           s.AddInfoReadOnly, s.AdditionalMenu, s.PostQuery, s.InvisiblePay
      FROM tRoleTablePanel s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tRoleCardEdit (id_role, visible)
    SELECT v_new, s.visible FROM tRoleCardEdit s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tReportRole (id_report, id_role)
    SELECT s.id_report, v_new FROM tReportRole s WHERE s.id_role = p_id_role_sour;
  INSERT INTO tMenuRole (id_role, id_menu)
    SELECT v_new, s.id_menu FROM tMenuRole s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit)
    SELECT v_new, s.id_column, s.OnlyRead, s.ControlExit, s.StopExit
      FROM tColumnRole s WHERE s.id_role = p_id_role_sour ORDER BY s.id;
  INSERT INTO tAdvReportRole (id_role, id_advreport)
    SELECT v_new, s.id_advreport FROM tAdvReportRole s WHERE s.id_role = p_id_role_sour;
  RETURN QUERY SELECT v_new;
END
$$;
