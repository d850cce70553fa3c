-- Deny by default for the company's shared tables that the client writes
-- directly: a statement that changes rows of such a table goes through only
-- when the CRM user of the connection holds one of the rights that show a
-- command writing it (CrmRightHeld's names; none listed: administrators
-- only). Statements that change no row pass, so that a window's harmless
-- fix-ups keep working for everybody. Administrators, the owner's logins
-- and the routines with the owner's rights pass.
CREATE OR REPLACE FUNCTION tarvix_command_right_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_changed boolean;
BEGIN
  IF pg_has_role(current_user, 'tarvix_owner', 'MEMBER') THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'DELETE' THEN
    SELECT EXISTS (SELECT 1 FROM tarvix_old_rows) INTO v_changed;
  ELSE
    SELECT EXISTS (SELECT 1 FROM tarvix_new_rows) INTO v_changed;
  END IF;
  IF NOT v_changed OR CrmAdministrator() OR EXISTS (SELECT 1 FROM unnest(TG_ARGV) r WHERE CrmRightHeld(r)) THEN
    RETURN NULL;
  END IF;
  RAISE EXCEPTION USING ERRCODE = '42501',
    MESSAGE = CASE WHEN TG_NARGS = 0
                   THEN format('Недостаточно прав: таблицу %s изменяет только администратор CRM.', TG_TABLE_NAME)
                   ELSE format('Недостаточно прав: таблицу %s изменяет только пользователь с правом на эту команду.',
                               TG_TABLE_NAME) END;
END
$$;

-- Puts the rule on a table: one statement trigger for each kind of change
-- (a trigger that sees the changed rows serves one kind only).
CREATE OR REPLACE FUNCTION tarvix_command_right_table(p_table regclass, p_rights text[]) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_args text := coalesce((SELECT string_agg(quote_literal(r), ', ') FROM unnest(p_rights) r), '');
BEGIN
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_command_right_insert ON %s', p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_command_right_update ON %s', p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_command_right_delete ON %s', p_table);
  EXECUTE format('CREATE TRIGGER tarvix_command_right_insert AFTER INSERT ON %s REFERENCING NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_command_right_check(%s)', p_table, v_args);
  EXECUTE format('CREATE TRIGGER tarvix_command_right_update AFTER UPDATE ON %s REFERENCING NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_command_right_check(%s)', p_table, v_args);
  EXECUTE format('CREATE TRIGGER tarvix_command_right_delete AFTER DELETE ON %s REFERENCING OLD TABLE AS tarvix_old_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_command_right_check(%s)', p_table, v_args);
END
$$;
