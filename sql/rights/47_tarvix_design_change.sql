-- The row rule of a design table that ordinary users change in place from
-- the client (field captions, page settings, the folder tree): a row trigger
-- that lets a change through only when the CRM user of the connection holds
-- a right that shows the command making it. The trigger's argument is a JSON
-- object: for each column a user may change, the rights (CrmRightHeld's
-- names) of which one suffices; "+" the rights to add a row, "-" to remove
-- one. A change of any other column, and an addition or removal without its
-- key, is refused. "first" (a table of company switches that holds one row)
-- lets any signed-in user add that row while the table has none, in the
-- first state the object gives (columns not named: NULL), but for the key
-- column id and the columns he may change. Administrators, the owner's logins and the routines
-- with the owner's rights pass. The user role's column grants name the
-- same columns.
CREATE OR REPLACE FUNCTION tarvix_design_change_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_spec constant jsonb := TG_ARGV[0]::jsonb;
  v_old jsonb;
  v_new jsonb;
  v_key text;
  v_rights text[];
  v_empty boolean;
BEGIN
  -- Administrators, and the routines with the owner's rights (they check
  -- the right of their command themselves).
  IF pg_has_role(current_user, 'tarvix_owner', 'MEMBER') OR CrmAdministrator() THEN
    RETURN CASE TG_OP WHEN 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    v_old := to_jsonb(OLD);
    v_new := to_jsonb(NEW);
    FOR v_key IN SELECT k FROM jsonb_object_keys(v_new) k WHERE v_new -> k IS DISTINCT FROM v_old -> k LOOP
      SELECT array_agg(r) INTO v_rights FROM jsonb_array_elements_text(v_spec -> v_key) r;
      IF v_rights IS NULL OR NOT EXISTS (SELECT 1 FROM unnest(v_rights) r WHERE CrmRightHeld(r)) THEN
        RAISE EXCEPTION USING ERRCODE = '42501',
          MESSAGE = format('Недостаточно прав: изменение «%s» в таблице %s доступно только пользователю с правом на эту команду.',
                           v_key, TG_TABLE_NAME);
      END IF;
    END LOOP;
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' AND v_spec ? 'first' AND CrmRightHeld('signed') THEN
    EXECUTE format('SELECT NOT EXISTS (SELECT 1 FROM %I.%I)', TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO v_empty;
    IF v_empty AND NOT EXISTS (
         SELECT 1 FROM jsonb_each(to_jsonb(NEW) - 'id') c
          WHERE c.value IS DISTINCT FROM coalesce(v_spec -> 'first' -> c.key, 'null'::jsonb)
            AND NOT EXISTS (SELECT 1 FROM jsonb_array_elements_text(coalesce(v_spec -> c.key, '[]'::jsonb)) r
                             WHERE CrmRightHeld(r))) THEN
      RETURN NEW;
    END IF;
  END IF;
  SELECT array_agg(r) INTO v_rights
    FROM jsonb_array_elements_text(v_spec -> CASE TG_OP WHEN 'INSERT' THEN '+' ELSE '-' END) r;
  IF v_rights IS NULL OR NOT EXISTS (SELECT 1 FROM unnest(v_rights) r WHERE CrmRightHeld(r)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = format('Недостаточно прав: %s строк таблицы %s доступно только пользователю с правом на эту команду.',
                       CASE TG_OP WHEN 'INSERT' THEN 'добавление' ELSE 'удаление' END, TG_TABLE_NAME);
  END IF;
  RETURN CASE TG_OP WHEN 'DELETE' THEN OLD ELSE NEW END;
END
$$;

-- Moves a sequence of this database forward to p_value (never back): the
-- routines and windows that write rows with numbers of their own keep the
-- numbering after them this way; the user role may not set a sequence
-- itself. A sequence moves only as far as the numbers its table really
-- holds: the largest value of the column that owns it, or of the mailing
-- sessions for post_session_seq; any other sequence, and a value beyond
-- that, is refused (22023), so that nobody can use up a sequence and stop
-- the others adding contacts or users. Returns the sequence's value after
-- the call.
CREATE OR REPLACE FUNCTION SequenceAdvance(p_sequence regclass, p_value bigint) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_last bigint;
  v_table regclass;
  v_column text;
  v_max bigint;
BEGIN
  PERFORM RequireCrmRight('signed');
  IF NOT EXISTS (SELECT 1 FROM pg_class c WHERE c.oid = p_sequence AND c.relkind = 'S'
                   AND c.relnamespace = 'public'::regnamespace) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Нет последовательности «%s».', p_sequence);
  END IF;
  EXECUTE format('SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM %s', p_sequence)
    INTO v_last;
  IF p_value IS NULL OR p_value <= v_last THEN
    RETURN v_last;
  END IF;
  -- The numbers the sequence's table holds.
  SELECT d.refobjid::regclass, a.attname INTO v_table, v_column
    FROM pg_depend d JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
   WHERE d.classid = 'pg_class'::regclass AND d.objid = p_sequence
     AND d.refclassid = 'pg_class'::regclass AND d.refobjsubid > 0 AND d.deptype IN ('a', 'i')
   LIMIT 1;
  IF v_table IS NOT NULL THEN
    EXECUTE format('SELECT max(%I)::bigint FROM %s', v_column, v_table) INTO v_max;
  ELSIF p_sequence = to_regclass('post_session_seq') THEN
    SELECT greatest((SELECT max(id_session) FROM joPostContacts),
                    (SELECT max(id_session) FROM joPostFilterSession))::bigint INTO v_max;
  END IF;
  IF v_max IS NULL OR p_value > v_max THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = format('Последовательность «%s» не сдвинута: номера %s в таблице нет.', p_sequence, p_value);
  END IF;
  RETURN setval(p_sequence, p_value);
END
$$;
