SELECT tarvix_drop_routine('StoreReceivedLetters');
-- Enters a batch of received or imported letters into the mail store in one
-- call: for each element of p_letters (a JSON array of objects with "from",
-- "to", "subject", "date", "guid", "user", "kind", "charset", "mid", and
-- optionally "multipart" and "title") one row (ord, RES, NEW): ord the
-- element's place from 1, RES the id of the letter's row, NEW 1 when this
-- call inserted it and 0 when the letter was stored already (before, or by
-- an earlier element of the same batch).
-- A letter is the same letter by its whole Message-ID (blanks at both ends
-- cut, letter case aside), or, without one, by sender, recipient and date.
-- A letter the client names by a digest of its text ("<...@letter.text>")
-- is also the letter stored before without a Message-ID under the same
-- sender, recipient and date. Callers storing the same letter at once wait
-- for each other, so it gets one row. Runs with the owner's rights, so that
-- the look-up finds the letters of colleagues too and stores no second
-- copy; the rows name the caller as the user who stored them. A letter
-- stored before that the caller may not read (of contacts hidden from him,
-- another user's: tarvix_letter_hidden) counts as not stored for him: he
-- gets a row of his own, so that the answer never tells him that a letter
-- hidden from him exists.
-- With p_look_only the call stores nothing and takes no lock: RES is the
-- letter's stored row, NULL when it has none (a receive asks so before it
-- downloads the letters, and stores them once their text is in hand).
-- The key under which a letter of StoreReceivedLetters is looked for and
-- locked: its Message-ID, else its sender, recipient and date.
CREATE FUNCTION StoreReceivedLetterKey(p_letter jsonb) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN trim(coalesce(p_letter->>'mid', '')) <> ''
              THEN 'post_pop3 mid ' || lower(trim(p_letter->>'mid'))
              ELSE 'post_pop3 ftd ' || lower(trim(coalesce(p_letter->>'from', ''))) || ' '
                   || lower(trim(coalesce(p_letter->>'to', ''))) || ' '
                   || coalesce((p_letter->>'date')::timestamp::text, '')
         END
$$;

CREATE FUNCTION StoreReceivedLetters(p_letters jsonb, p_look_only boolean DEFAULT false)
RETURNS TABLE (ord integer, RES bigint, NEW integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET jit = off AS $$
DECLARE
  v_user integer;
  v_denied integer[] := '{}';
BEGIN
  PERFORM RequireCrmRight('signed');
  IF NOT CrmAdministrator() THEN
    v_user := CurrentCrmUser();
    v_denied := tarvix_denied_folders();
  END IF;
  -- The keys of the batch, locked in one order, so that two batches never
  -- wait for each other crosswise.
  IF NOT p_look_only THEN
    PERFORM pg_advisory_xact_lock(k.lock_key)
       FROM (SELECT DISTINCT hashtextextended(StoreReceivedLetterKey(e.v), 0) AS lock_key
               FROM jsonb_array_elements(p_letters) AS e(v)) k
      ORDER BY k.lock_key;
  END IF;
  RETURN QUERY
  WITH letters AS (
    SELECT e.n::integer AS n, e.v->>'from' AS f, e.v->>'to' AS t, e.v->>'subject' AS s,
           (e.v->>'date')::timestamp AS d, e.v->>'guid' AS g,
           coalesce(v_user, (e.v->>'user')::integer) AS u, (e.v->>'kind')::integer AS k,
           e.v->>'charset' AS cs, trim(coalesce(e.v->>'mid', '')) AS mid,
           (e.v->>'multipart')::integer AS mp, e.v->>'title' AS title,
           StoreReceivedLetterKey(e.v) AS key
      FROM jsonb_array_elements(p_letters) WITH ORDINALITY AS e(v, n)
  ), looked AS (
    SELECT l.*,
           CASE WHEN l.mid <> '' THEN
             coalesce((SELECT max(p.id) FROM POST_POP3 p
                        WHERE md5(lower(trim(coalesce(p.MessageId, '0')))) = md5(lower(l.mid))
                          AND lower(trim(coalesce(p.MessageId, '0'))) = lower(l.mid)
                          AND NOT (cardinality(v_denied) > 0 AND (tarvix_letter_hidden(p.id, v_denied, 'from')
                                                                  OR tarvix_letter_hidden(p.id, v_denied, 'to')))),
                      CASE WHEN l.mid LIKE '%@letter.text>' AND l.d IS NOT NULL THEN
                        (SELECT max(p.id) FROM POST_POP3 p
                          WHERE lower(trim(coalesce(p.MessageId, '0'))) = ''
                            AND lower(trim(coalesce(p."from", ''))) = lower(trim(coalesce(l.f, '')))
                            AND lower(trim(coalesce(p."to", ''))) = lower(trim(coalesce(l.t, '')))
                            AND p.FromDateCreate = l.d
                            AND NOT (cardinality(v_denied) > 0 AND (tarvix_letter_hidden(p.id, v_denied, 'from')
                                                                    OR tarvix_letter_hidden(p.id, v_denied, 'to'))))
                      END)
           ELSE
             (SELECT max(p.id) FROM POST_POP3 p
               WHERE lower(trim(coalesce(p."from", ''))) = lower(trim(coalesce(l.f, '')))
                 AND lower(trim(coalesce(p."to", ''))) = lower(trim(coalesce(l.t, '')))
                 AND p.FromDateCreate IS NOT DISTINCT FROM l.d
                 AND NOT (cardinality(v_denied) > 0 AND (tarvix_letter_hidden(p.id, v_denied, 'from')
                                                         OR tarvix_letter_hidden(p.id, v_denied, 'to'))))
           END AS stored
      FROM letters l
  ), firsts AS (
    -- the first element of each letter not stored yet is the one inserted
    SELECT DISTINCT ON (key) * FROM looked WHERE stored IS NULL ORDER BY key, n
  ), added AS (
    INSERT INTO POST_POP3 (id_user, "from", "to", Subject, FromDateCreate, guid, ImageIndex, CharSet, MessageId,
                           BitMultiPart, Title)
    SELECT u, left(f, 250), left(t, 250), left(s, 250), d, g, k, left(cs, 250), mid, mp, title
      FROM firsts WHERE NOT p_look_only ORDER BY n
    RETURNING id, guid
  ), inserted AS (
    SELECT f.key, f.n, a.id FROM firsts f JOIN added a ON a.guid IS NOT DISTINCT FROM f.g
  )
  SELECT l.n, coalesce(l.stored, i.id), CASE WHEN i.n = l.n THEN 1 ELSE 0 END
    FROM looked l LEFT JOIN inserted i ON l.stored IS NULL AND i.key = l.key
   ORDER BY l.n;
END
$$;
