-- What a user may do to the rows the company's windows share, as those
-- windows decide it (97_shared_work_rows.sql puts the rules on the tables).

-- Whether the CRM user of this connection may run the advanced report
-- p_id_advreport, as the report menu decides it: an administrator any
-- report; another user one that is not deleted and that one of his roles
-- may run (tAdvReportRole).
CREATE OR REPLACE FUNCTION tarvix_report_runnable(p_id_advreport bigint) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF CrmAdministrator() THEN
    RETURN true;
  END IF;
  RETURN EXISTS (SELECT 1 FROM AdvReport r
                   JOIN tAdvReportRole t ON t.id_advreport = r.id_advreport
                   JOIN tUserRole ur ON ur.id_role = t.id_role
                  WHERE r.id_advreport = p_id_advreport AND coalesce(r."delete", 0) = 0
                    AND ur.id_user = CurrentCrmUser());
END
$$;

-- Whether the CRM user of this connection may add, rename and remove the
-- task names of the reminders (GuideTask), as their window decides it: an
-- administrator; another user who has a role and none of whose roles hides
-- the guides (tRoleTablePanel.HideGuidesPanel).
CREATE OR REPLACE FUNCTION tarvix_task_names_editable() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CrmAdministrator()
      OR (EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = CurrentCrmUser())
          AND NOT EXISTS (SELECT 1 FROM tRoleTablePanel p JOIN tUserRole ur ON ur.id_role = p.id_role
                           WHERE ur.id_user = CurrentCrmUser() AND coalesce(p.HideGuidesPanel, 0) <> 0))
$$;

-- Whether the CRM user of this connection may record the stored file of a
-- page cell (FilesAttr): p_cell names the cell as "<page>.[<column>]",
-- p_table the page, p_row the page's row. He may where he may write that
-- row: its contact is not hidden from him nor read only, the page is his
-- to write and the row is within his edit time. The record of a page that
-- is gone may be removed (p_removal) by anyone who signed in; that of a row
-- or contact that is gone by anyone to whom no folder is closed: for the
-- others a row nobody has is answered as a hidden contact's row, so that
-- asking it of every number tells no hidden row.
CREATE OR REPLACE FUNCTION tarvix_page_cell_writable(p_cell text, p_table text, p_row bigint, p_removal boolean)
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_page constant text := lower(btrim(split_part(coalesce(p_cell, ''), '.[', 1)));
  v_id integer;
  v_row jsonb;
  v_contact bigint;
BEGIN
  IF CrmAdministrator() THEN
    RETURN true;
  END IF;
  IF CurrentCrmUser() IS NULL OR p_cell NOT LIKE '%.[%]' OR lower(btrim(coalesce(p_table, v_page))) <> v_page THEN
    RETURN false;
  END IF;
  SELECT p.id INTO v_id FROM PageName p WHERE lower(btrim(p.Name)) = v_page ORDER BY p.id LIMIT 1;
  IF v_id IS NULL OR to_regclass(quote_ident(v_page)) IS NULL THEN
    RETURN p_removal;
  END IF;
  EXECUTE format('SELECT to_jsonb(t) FROM %I t WHERE t.id = $1', v_page) INTO v_row USING p_row;
  v_contact := (v_row ->> 'id_contacts')::bigint;
  IF v_row IS NULL OR NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = v_contact) THEN
    RETURN p_removal AND cardinality(tarvix_denied_folders()) = 0;
  END IF;
  RETURN NOT tarvix_contact_hidden(v_contact, tarvix_denied_folders())
     AND tarvix_page_writable(v_id)
     AND NOT tarvix_page_time_over(v_id, (v_row ->> 'daterecord')::timestamp)
     AND NOT tarvix_readonly_among(ARRAY[v_contact]);
END
$$;

-- The conditions of an advanced report (AdvTable3) are written by the
-- report designers (new report, report editing). Running a report, which
-- any user may, only puts back the operator that a parameter's
-- "Выбрать всё" replaced (IfingAlias from SaveIfing).
CREATE OR REPLACE FUNCTION tarvix_report_condition_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF tarvix_any_users_rows() OR CrmRightHeld('menu:96') OR CrmRightHeld('menu:97') THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  IF TG_OP = 'UPDATE' AND CrmRightHeld('signed') AND NEW.IfingAlias IS NOT DISTINCT FROM OLD.SaveIfing
     AND to_jsonb(NEW) - 'ifingalias' = to_jsonb(OLD) - 'ifingalias' THEN
    RETURN NEW;
  END IF;
  RAISE EXCEPTION USING ERRCODE = '42501',
    MESSAGE = 'Недостаточно прав: условия отчета изменяет только пользователь с правом на создание или редактирование отчетов.';
END
$$;
