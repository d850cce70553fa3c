-- Row triggers of the tables of a user's own work whose rows colleagues'
-- programs also write, each letting through exactly what those programs do
-- to a colleague's row (96_users_own_work.sql puts them on their tables).

-- Whether the row trigger of a user's own rows lets the writer through on
-- any row: an administrator, the owner role's logins, the routines with the
-- owner's rights.
CREATE OR REPLACE FUNCTION tarvix_any_users_rows() RETURNS boolean
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT pg_has_role(current_user, 'tarvix_owner', 'MEMBER') OR CrmAdministrator()
$$;

-- Whether a write leaves a row of a user's own work his (p_user, the CRM
-- user of the connection): the row removed was his, the row added is his,
-- the row changed is his before and after.
CREATE OR REPLACE FUNCTION tarvix_own_row_write(p_op text, p_user integer, p_old_user integer, p_new_user integer)
RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(CASE p_op WHEN 'DELETE' THEN p_old_user = p_user
                            WHEN 'INSERT' THEN p_new_user = p_user
                            ELSE p_old_user = p_user AND p_new_user = p_user END, false)
$$;

CREATE OR REPLACE FUNCTION tarvix_colleague_row_refused(p_table text) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = '42501',
    MESSAGE = format('Недостаточно прав: строку другого пользователя в таблице %s изменить нельзя.', p_table);
END
$$;

-- Chat presence (talk_user, currenttalkuser): a user writes his own row. The
-- start-up of any program adds the rows of users who have none, in their
-- first state, removes those of deleted users and clears the process number
-- of a program that has ended (or that this connection took over).
CREATE OR REPLACE FUNCTION tarvix_presence_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
  v_row jsonb := CASE WHEN TG_OP = 'DELETE' THEN to_jsonb(OLD) ELSE to_jsonb(NEW) END;
  v_old jsonb := CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) END;
  v_first boolean;
BEGIN
  IF tarvix_any_users_rows() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  v_user := CurrentCrmUser();
  IF v_user IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Недостаточно прав: это делает только вошедший пользователь CRM.';
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF (v_row ->> 'id_user')::integer = v_user THEN
      RETURN NEW;
    END IF;
    EXECUTE format('SELECT NOT EXISTS (SELECT 1 FROM %I WHERE id_user = $1)', TG_TABLE_NAME)
      INTO v_first USING (v_row ->> 'id_user')::integer;
    IF v_first AND coalesce((v_row ->> 'typesost')::integer, 1) = 1 AND coalesce((v_row ->> 'spid')::integer, 0) = 0
       AND v_row ->> 'lastupdate' IS NULL THEN
      RETURN NEW;
    END IF;
  ELSIF TG_OP = 'DELETE' THEN
    IF (v_row ->> 'id_user')::integer = v_user
       OR NOT EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = (v_row ->> 'id_user')::integer AND coalesce(u."delete", 0) = 0) THEN
      RETURN OLD;
    END IF;
  ELSIF (v_old ->> 'id_user')::integer = v_user THEN
    IF (v_row ->> 'id_user')::integer = v_user THEN
      RETURN NEW;
    END IF;
  ELSIF v_row - 'spid' = v_old - 'spid' AND coalesce((v_row ->> 'spid')::integer, 0) = 0
        AND ((v_old ->> 'spid')::integer = pg_backend_pid()
             OR NOT EXISTS (SELECT 1 FROM pg_stat_activity a
                             WHERE a.datname = current_database() AND a.pid = (v_old ->> 'spid')::integer)) THEN
    RETURN NEW;
  END IF;
  PERFORM tarvix_colleague_row_refused(TG_TABLE_NAME);
  RETURN NULL;
END
$$;

-- The fields of the task list (tfieldsfortask): a user writes his own row;
-- a field removed from the contacts (design windows) sets every user's row
-- that names it back to id_contacts.
CREATE OR REPLACE FUNCTION tarvix_task_fields_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
BEGIN
  IF tarvix_any_users_rows() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  v_user := CurrentCrmUser();
  IF tarvix_own_row_write(TG_OP, v_user, OLD.id_user, NEW.id_user) THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  ELSIF TG_OP = 'UPDATE' AND v_user IS NOT NULL AND NEW.id_user IS NOT DISTINCT FROM OLD.id_user
        AND NEW.EngFieldName = 'id_contacts' THEN
    RETURN NEW;
  END IF;
  PERFORM tarvix_colleague_row_refused(TG_TABLE_NAME);
  RETURN NULL;
END
$$;

-- A filter's conditions (filters): written by the filter's author; running a
-- filter, from any program, fills its run-time columns.
CREATE OR REPLACE FUNCTION tarvix_filter_rows_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
  v_run_time constant text[] := ARRAY['field_realname', 'field_realifing', 'andfield_real', 'field_crreal'];
BEGIN
  IF tarvix_any_users_rows() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  v_user := CurrentCrmUser();
  IF v_user IS NOT NULL THEN
    IF (TG_OP = 'INSERT' OR EXISTS (SELECT 1 FROM filters_name n WHERE n.id_filtersname = OLD.id_filtersname
                                                                   AND n.id_user = v_user))
       AND (TG_OP = 'DELETE' OR EXISTS (SELECT 1 FROM filters_name n WHERE n.id_filtersname = NEW.id_filtersname
                                                                         AND n.id_user = v_user)) THEN
      RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    END IF;
    IF TG_OP = 'UPDATE' AND to_jsonb(NEW) - v_run_time = to_jsonb(OLD) - v_run_time THEN
      RETURN NEW;
    END IF;
  END IF;
  PERFORM tarvix_colleague_row_refused(TG_TABLE_NAME);
  RETURN NULL;
END
$$;

-- Mailing schedules (sheduler): a user writes, removes and saves only his own
-- (id_user, before and after a change); the mailing run of any program marks
-- the run of a colleague's schedule that is due (SHEDULER_CRM): LastRun set
-- to now and nothing else, so that no colleague puts a mailing off.
CREATE OR REPLACE FUNCTION tarvix_schedule_rows_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
BEGIN
  IF tarvix_any_users_rows() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  v_user := CurrentCrmUser();
  -- A new schedule that names nobody is named after its writer (tarvix_row_author).
  IF tarvix_own_row_write(TG_OP, v_user, OLD.id_user, coalesce(NEW.id_user, v_user)) THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  ELSIF TG_OP = 'UPDATE' AND v_user IS NOT NULL AND to_jsonb(NEW) - 'lastrun' = to_jsonb(OLD) - 'lastrun'
        AND NEW.LastRun = localtimestamp AND SHEDULER_DUE(OLD, false, localtimestamp) THEN
    RETURN NEW;
  END IF;
  PERFORM tarvix_colleague_row_refused(TG_TABLE_NAME);
  RETURN NULL;
END
$$;

-- Whether the history entry p_history is of a contact hidden from the CRM
-- user of this connection. Asked as things stand at the call, so that an
-- entry this statement added before is the entry it is (its own rules
-- decided on it). A number that is no entry's counts as hidden while any
-- folder is closed to him, as a hidden contact's entry does: asking it of
-- every number tells him nothing of the entries he does not see.
CREATE OR REPLACE FUNCTION tarvix_history_entry_hidden(p_history bigint) RETURNS boolean
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT tarvix_contact_hidden(h.id_contacts, d.f) FROM historycontacts h WHERE h.id = p_history),
                  cardinality(d.f) > 0)
    FROM (SELECT tarvix_denied_folders() AS f) d
$$;
