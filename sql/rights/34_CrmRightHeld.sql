-- Whether the CRM user of this connection holds a right of the rights
-- windows: 'signed' (any CRM user who logged in), 'menu:<id>' (a main-menu
-- item of tMenuRole), 'cardedit' (change the card design, tRoleCardEdit)
-- 'sqlright' (edit card scripts and the HTML card's query, SQLRight),
-- 'edittree' (add, rename, move and delete folders, tUserTree.Edit_Tree) or
-- 'guides' (add, rename, colour, move and delete guide values in the guide
-- pickers: a role whose tRoleTablePanel row leaves HideGuidesPanel off). A
-- CRM administrator (CrmAdministrator) holds every right; an unknown name is
-- held by nobody else.
CREATE OR REPLACE FUNCTION CrmRightHeld(p_right text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer := CurrentCrmUser();
  v_right text := lower(btrim(coalesce(p_right, '')));
BEGIN
  IF CrmAdministrator() THEN
    RETURN true;
  END IF;
  IF v_user IS NULL OR NOT EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = v_user AND coalesce(u."delete", 0) = 0) THEN
    RETURN false;
  END IF;
  IF v_right = 'signed' THEN
    RETURN true;
  ELSIF v_right ~ '^menu:[0-9]{1,9}$' THEN
    RETURN EXISTS (SELECT 1 FROM tMenuRole m JOIN tUserRole ur ON ur.id_role = m.id_role
                    WHERE ur.id_user = v_user AND m.id_menu = substr(v_right, 6)::integer);
  ELSIF v_right = 'cardedit' THEN
    RETURN EXISTS (SELECT 1 FROM tRoleCardEdit c JOIN tUserRole ur ON ur.id_role = c.id_role
                    WHERE ur.id_user = v_user AND coalesce(c.Visible, 0) = 1);
  ELSIF v_right = 'sqlright' THEN
    RETURN EXISTS (SELECT 1 FROM SQLRight s WHERE s.id_user = v_user AND coalesce(s.BitVisible, 0) = 1);
  ELSIF v_right = 'edittree' THEN
    RETURN EXISTS (SELECT 1 FROM tUserTree t JOIN tUserRole ur ON ur.id_role = t.id_role
                    WHERE ur.id_user = v_user AND coalesce(t.Edit_Tree::integer, 0) = 1);
  ELSIF v_right = 'guides' THEN
    RETURN EXISTS (SELECT 1 FROM tRoleTablePanel p JOIN tUserRole ur ON ur.id_role = p.id_role
                    WHERE ur.id_user = v_user AND coalesce(p.HideGuidesPanel, 0) = 0);
  END IF;
  RETURN false;
END
$$;
