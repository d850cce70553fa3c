-- Both checks run for every row a statement writes to a page, so they are
-- PL/pgSQL, whose statements are planned once per session (an SQL function
-- with settings of its own is planned again on each call: a tenth of a
-- millisecond and more a row).

-- Whether the CRM user of this connection may write the rows of a page
-- (PageName.id; -1 is the contact history): an administrator may; another
-- user when one of his roles shows him the page and none of them has it
-- read only (the history counts as shown when no role has a row for it).
CREATE OR REPLACE FUNCTION tarvix_page_writable(p_id_page integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
BEGIN
  IF CrmAdministrator() THEN
    RETURN true;
  END IF;
  v_user := CurrentCrmUser();
  IF v_user IS NULL THEN
    RETURN false;
  END IF;
  RETURN coalesce((SELECT max(coalesce(up.OnlyRead, 0)) = 0
                     FROM tUserPage up JOIN tUserRole ur ON ur.id_role = up.id_role
                    WHERE ur.id_user = v_user AND up.id_page = p_id_page
                   HAVING count(*) > 0),
                  p_id_page = -1 AND NOT EXISTS (SELECT 1 FROM tUserPage up JOIN tUserRole ur ON ur.id_role = up.id_role
                                                  WHERE ur.id_user = v_user AND up.id_page = -1));
END
$$;

-- The edit time of the CRM user of this connection on a page (-1: the
-- contact history), in minutes: his limit (tUserTimeReadOnly; -1 or 0 none)
-- unless the page is free of it for him (tNoCheckTime); NULL when none
-- applies.
CREATE OR REPLACE FUNCTION tarvix_page_time_limit(p_id_page integer) RETURNS integer
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
  v_limit integer;
BEGIN
  IF CrmAdministrator() THEN
    RETURN NULL;
  END IF;
  v_user := CurrentCrmUser();
  SELECT tr.TimeReadOnly INTO v_limit FROM tUserTimeReadOnly tr WHERE tr.id_user = v_user;
  IF coalesce(v_limit, -1) <= 0
     OR coalesce((SELECT max(n.NoCheckTime) FROM tNoCheckTime n
                   WHERE n.id_page = p_id_page AND n.id_user = v_user), 0) = 1 THEN
    RETURN NULL;
  END IF;
  RETURN v_limit;
END
$$;

-- Whether a row of a page (-1: the contact history) written at p_written is
-- past the edit time of the CRM user of this connection
-- (tarvix_page_time_limit); a row without a date counts as old.
CREATE OR REPLACE FUNCTION tarvix_page_time_over(p_id_page integer, p_written timestamp) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_limit integer := tarvix_page_time_limit(p_id_page);
BEGIN
  RETURN v_limit IS NOT NULL
     AND (p_written IS NULL OR floor(extract(epoch from (localtimestamp - p_written)) / 60) > v_limit);
END
$$;

-- The row trigger of every page table and of the contact history, on rows
-- added and removed: a row of a page the user may not write
-- (tarvix_page_writable) is neither added nor removed, and a row past his
-- edit time (tarvix_page_time_over) is not removed; the user gets the
-- card's message. Rows of a contact that is gone go with it. Arguments: the
-- page id and the name of the column holding the row's date. Changed rows
-- are checked once a statement (tarvix_page_update_check).
CREATE OR REPLACE FUNCTION tarvix_page_row_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = tarvix_masked, public, pg_temp AS $$
DECLARE
  v_page integer := TG_ARGV[0]::integer;
  v_row jsonb;
BEGIN
  IF TG_OP = 'DELETE' AND NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = OLD.id_contacts) THEN
    RETURN OLD;
  END IF;
  IF NOT tarvix_page_writable(v_page) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Вам запрещено редактирование этого поля.';
  END IF;
  IF TG_OP <> 'INSERT' THEN
    v_row := to_jsonb(OLD);
    IF tarvix_page_time_over(v_page, (v_row ->> TG_ARGV[1])::timestamp) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'Время заданное администратором для редактирования этой записи истекло.';
    END IF;
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$$;

-- The statement trigger of every page table and of the contact history on
-- changed rows (the old rows in tarvix_old_rows), with the row trigger's
-- meaning: when the statement changed any row, the page must be writable
-- for the user and none of the rows past his edit time. The rights are
-- asked once and the dates of all rows in one query, so that a statement
-- changing a whole page (a computed column) pays no check per row.
-- Arguments as the row trigger's.
CREATE OR REPLACE FUNCTION tarvix_page_update_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = tarvix_masked, public, pg_temp AS $$
DECLARE
  v_page integer := TG_ARGV[0]::integer;
  v_limit integer;
  v_over boolean;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tarvix_old_rows) THEN
    RETURN NULL;
  END IF;
  IF NOT tarvix_page_writable(v_page) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Вам запрещено редактирование этого поля.';
  END IF;
  v_limit := tarvix_page_time_limit(v_page);
  IF v_limit IS NOT NULL THEN
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM tarvix_old_rows o WHERE o.%1$I IS NULL '
                   'OR floor(extract(epoch from (localtimestamp - o.%1$I::timestamp)) / 60) > $1)', TG_ARGV[1])
      INTO v_over USING v_limit;
    IF v_over THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'Время заданное администратором для редактирования этой записи истекло.';
    END IF;
  END IF;
  RETURN NULL;
END
$$;
