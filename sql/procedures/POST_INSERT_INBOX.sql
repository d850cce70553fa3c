SELECT tarvix_drop_routine('POST_INSERT_INBOX');
-- Files a received letter with the contacts whose address list holds its sender
-- (the POST_FIELD column of Contacts, split at ";", each address trimmed and
-- compared without regard to case), one POST_DATABASE row per contact, unless
-- the user has filed the same letter already: same addressee and subject, the
-- same minute, and the first 200 characters of the text (without "[" and "]")
-- containing those of this one. Returns the rows filed now; none when the
-- letter was filed before or no contact has the address. p_Post and p_AllPost
-- are not used.
CREATE FUNCTION POST_INSERT_INBOX(p_DateCreate timestamp, p_From varchar DEFAULT '', p_To varchar DEFAULT '',
                                  p_Subject varchar DEFAULT '', p_id_user integer DEFAULT NULL, p_Body text DEFAULT '',
                                  p_Post varchar DEFAULT '', p_AllPost integer DEFAULT 0)
RETURNS TABLE (id integer, id_posttable integer, id_user integer, boolcheck smallint)
LANGUAGE plpgsql AS $$
DECLARE
  v_mask text;
  v_field text;
  v_key text;
  v_ids integer[];
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  p_From := coalesce(p_From, '');
  p_To := coalesce(p_To, '');
  p_Subject := coalesce(p_Subject, '');
  v_mask := trim(translate(left(coalesce(p_Body, ''), 200), '[]', ''));
  IF EXISTS (SELECT 1 FROM POST_DATABASE pd
              WHERE pd.id_user = p_id_user AND trim(pd."to") = trim(p_To) AND trim(pd.Subject) = trim(p_Subject)
                AND date_trunc('minute', pd.FromDateCreate) = date_trunc('minute', p_DateCreate)
                AND strpos(translate(left(coalesce(pd.Body, ''), 200), '[]', ''), v_mask) > 0) THEN
    RETURN;
  END IF;
  -- A received letter keeps its addressee and subject without outer blanks.
  p_To := trim(p_To);
  p_Subject := trim(p_Subject);

  v_key := lower(trim(p_From));
  SELECT lower(trim(pf.Field)) INTO v_field FROM POST_FIELD pf LIMIT 1;
  IF v_key = '' OR v_field IS NULL
     OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_field
                       AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  EXECUTE format(
    'WITH filed AS ('
    '  INSERT INTO POST_DATABASE (ImageIndex, Body, id_user, "from", "to", Subject, FromDateCreate, id_contacts)'
    '  SELECT 1, $1, $2, $3, $4, $5, date_trunc(''minute'', $6), k.id_contacts FROM Contacts k'
    '   WHERE EXISTS (SELECT 1 FROM unnest(string_to_array(k.%I::text, '';'')) a(address)'
    '                  WHERE lower(trim(a.address)) = $7)'
    '   ORDER BY k.id_contacts'
    '  RETURNING POST_DATABASE.id)'
    ' SELECT array_agg(f.id ORDER BY f.id) FROM filed f', v_field)
    INTO v_ids
    USING coalesce(p_Body, ''), p_id_user, p_From, p_To, p_Subject, p_DateCreate, v_key;
  RETURN QUERY
    SELECT (x.ord - 1)::integer, x.pid, p_id_user, 0::smallint
      FROM unnest(v_ids) WITH ORDINALITY x(pid, ord) ORDER BY x.ord;
END
$$;
