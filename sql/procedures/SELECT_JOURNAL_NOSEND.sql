SELECT tarvix_drop_routine('SELECT_JOURNAL_NOSEND');
-- The addresses a mass-mailing session did not serve: those it failed to
-- send to, then those of its filters it never tried. FlagError is 1 for an
-- address that no contact has (the POST_FIELD column split at ",", each
-- address trimmed, compared without regard to case).
CREATE FUNCTION SELECT_JOURNAL_NOSEND(p_id_session bigint, p_id_user integer)
RETURNS TABLE (id bigint, id_session bigint, id_user integer, curdate timestamp, postmail varchar, FlagError smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
  v_addresses text[];
BEGIN
  SELECT lower(trim(pf.Field)) INTO v_field FROM POST_FIELD pf LIMIT 1;
  IF v_field IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                        AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    EXECUTE format(
      'SELECT coalesce(array_agg(DISTINCT lower(trim(a.address))), ''{}'')'
      '  FROM Contacts k, unnest(string_to_array(k.%I::text, '','')) a(address) WHERE trim(a.address) <> ''''',
      v_field) INTO v_addresses;
  END IF;
  RETURN QUERY
  SELECT row_number() OVER (ORDER BY x.part, x.ord), p_id_session, x.uid, x.day, x.address,
         CASE WHEN v_addresses IS NOT NULL AND NOT lower(trim(x.address)) = ANY (v_addresses) THEN 1::smallint
              ELSE x.flag END
    FROM (SELECT 1 AS part, j.id::bigint AS ord, j.id_user AS uid, j.curdate AS day, j.postmail AS address,
                 0::smallint AS flag
            FROM joPostContacts j
           WHERE j.id_session = p_id_session AND j.Successful = 0 AND trim(coalesce(j.postmail, '')) <> ''
          UNION ALL
          SELECT 2, s.id, p_id_user, s.Curdate, s.Postmail, NULL::smallint
            FROM joPostFilterSession s
           WHERE s.id_session = p_id_session AND trim(coalesce(s.Postmail, '')) <> ''
             AND NOT EXISTS (SELECT 1 FROM joPostContacts j WHERE j.id_session = p_id_session
                                AND lower(trim(j.postmail)) = lower(trim(s.Postmail)))) x
   ORDER BY x.part, x.ord;
END
$$;
