SELECT tarvix_drop_routine('JournalWrite');
-- Writes rows into a journal for the CRM user of the connection: the only way
-- a user's connection adds journal rows (the user role may not insert,
-- change or delete them itself). p_journal names the journal; p_rows is one
-- row or an array of rows, each an object of column names (lower case) and
-- values (texts are read as the column's type; unknown names, the row key
-- and keys of no column are left out). The author column (the CRM user, or
-- his name in the MySQL import's journal) is always the connection's CRM
-- user, whatever the row says, and a user who is no administrator writes no
-- row about a contact or a field hidden from him; an owner login that has
-- not signed in as a CRM user (upgrades, restores, the administrator's
-- tools) keeps the author written. Returns the number of rows written.
CREATE FUNCTION JournalWrite(p_journal text, p_rows jsonb) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text := lower(btrim(coalesce(p_journal, '')));
  v_user integer := CurrentCrmUser();
  v_author text;
  v_stamp jsonb;    -- the author's value, as an object of the author column
  v_rows jsonb;
  v_keys text[];    -- the names the rows use
  v_cols text;      -- the columns written
  v_vals text;      -- what each of them is given
  v_types text;     -- the columns read from the rows, with their types
  v_n integer;
  v_denied integer[];
BEGIN
  PERFORM RequireCrmRight('signed');
  v_author := CASE v_table
    WHEN 'shadowing_contacts' THEN 'user'
    WHEN 'shadowing_history' THEN 'id_user'
    WHEN 'shadowing_page' THEN 'id_user'
    WHEN 'shadowing_task' THEN 'id_user'
    WHEN 'shadowing_taskdate' THEN 'id_user'
    WHEN 'journal_task' THEN 'id_user'
    WHEN 'mysqlkeylog' THEN 'username'
    WHEN 'log_constants_sending' THEN 'id_user_oper' END;
  IF v_author IS NULL OR to_regclass(v_table) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Нет журнала «%s».', p_journal);
  END IF;
  -- The rows in one pass each: a thousand rows are one statement.
  v_rows := CASE jsonb_typeof(p_rows) WHEN 'array' THEN p_rows
                                      WHEN 'object' THEN jsonb_build_array(p_rows)
                                      ELSE '[]'::jsonb END;
  IF jsonb_path_exists(v_rows, 'strict $[*] ? (@.type() != "object")') THEN
    v_rows := jsonb_path_query_array(v_rows, 'strict $[*] ? (@.type() == "object")');
  END IF;
  IF jsonb_array_length(v_rows) = 0 THEN
    RETURN 0;
  END IF;
  IF NOT CrmAdministrator() THEN
    -- The contacts the rows name, each asked of its own links (OFFSET 0
    -- keeps the questions per contact): a save's one row costs two looks
    -- into the index of the contact's links, not the list of every hidden
    -- contact. Hidden is a contact with a link into a closed folder and none
    -- elsewhere, as tarvix_hidden_contacts says. A number is taken as the
    -- journal's integer column takes it (leading zeros and all).
    v_denied := tarvix_denied_folders();
    IF cardinality(v_denied) > 0
       AND EXISTS (SELECT 1
                     FROM (SELECT DISTINCT CASE WHEN k ~ '^[+-]?[0-9]{1,10}$' THEN
                                             CASE WHEN k::bigint BETWEEN -2147483648 AND 2147483647 THEN k::integer END
                                           END AS id
                             FROM jsonb_array_elements(v_rows) e, btrim(e ->> 'id_contacts') k) r
                    WHERE EXISTS (SELECT 1 FROM linksTreeContacts l
                                   WHERE l.id_contacts = r.id AND l.id_tree = ANY (v_denied) OFFSET 0)
                      AND NOT EXISTS (SELECT 1 FROM linksTreeContacts o
                                       WHERE o.id_contacts = r.id AND NOT coalesce(o.id_tree = ANY (v_denied), false)
                                      OFFSET 0)) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Недостаточно прав: контакт скрыт от пользователя.';
    END IF;
    IF v_table = 'shadowing_contacts'
       AND EXISTS (SELECT 1 FROM jsonb_array_elements(v_rows) e
                    WHERE lower(btrim(e ->> 'field')) = ANY (coalesce(tarvix_hidden_columns(), '{}'::text[]))) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Недостаточно прав: поле скрыто от пользователя.';
    END IF;
  END IF;
  -- The author column takes the stamp in every row, never the row's own
  -- value (which is not even read).
  SELECT array_agg(DISTINCT k) INTO v_keys FROM jsonb_array_elements(v_rows) e, jsonb_object_keys(e) k;
  IF v_user IS NOT NULL THEN
    v_stamp := jsonb_build_object(v_author, CASE WHEN v_author = 'username'
                                                 THEN to_jsonb((SELECT u.name FROM tUser u WHERE u.id_user = v_user))
                                                 ELSE to_jsonb(v_user) END);
    v_keys := array_append(v_keys, v_author);
  END IF;
  SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum),
         string_agg(CASE WHEN v_stamp IS NOT NULL AND a.attname = v_author
                         THEN format('(SELECT (jsonb_populate_record(NULL::%I, $2)).%I)', v_table, a.attname)
                         ELSE 'r.' || quote_ident(a.attname) END, ', ' ORDER BY a.attnum),
         string_agg(format('%I %s', a.attname, format_type(a.atttypid, a.atttypmod)), ', ' ORDER BY a.attnum)
           FILTER (WHERE v_stamp IS NULL OR a.attname <> v_author)
    INTO v_cols, v_vals, v_types
    FROM pg_attribute a
   WHERE a.attrelid = to_regclass(v_table) AND a.attnum > 0 AND NOT a.attisdropped
     AND a.attidentity = '' AND a.attgenerated = '' AND a.attname = ANY (v_keys);
  IF v_cols IS NULL THEN
    RETURN 0;
  END IF;
  EXECUTE format('INSERT INTO %I (%s) SELECT %s FROM jsonb_to_recordset($1) AS r(%s)', v_table, v_cols, v_vals,
                 coalesce(v_types, 'tarvix_none integer'))
    USING v_rows, v_stamp;
  GET DIAGNOSTICS v_n = ROW_COUNT;
  RETURN v_n;
END
$$;
