SELECT tarvix_drop_routine('SELECT_POST_SESSION');
-- Mailing session numbers: a sequence that starts above every session
-- already used, so that concurrent runs never share a number.
CREATE SEQUENCE IF NOT EXISTS post_session_seq AS bigint;
-- A result row of a session is replaced by its session, task and address.
CREATE INDEX IF NOT EXISTS joPostContacts_session ON joPostContacts (id_session, Id_shedulerTask);
DO $$
DECLARE v_max bigint := 0;
BEGIN
  SELECT coalesce(max(id_session), 0) INTO v_max FROM joPostContacts;
  IF to_regclass('joPostFilterSession') IS NOT NULL THEN
    EXECUTE 'SELECT greatest($1, coalesce(max(id_session), 0)) FROM joPostFilterSession' INTO v_max USING v_max;
  END IF;
  IF v_max > 0 THEN
    PERFORM setval('post_session_seq', v_max);
  END IF;
END
$$;
-- A number below a session already in the journals (rows written by
-- another path) moves the sequence above them first; callers take turns so
-- that the move never hands out a number twice.
CREATE FUNCTION SELECT_POST_SESSION() RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_next bigint;
  v_max bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('post_session_seq'));
  v_next := nextval('post_session_seq');
  SELECT greatest((SELECT coalesce(max(id_session), 0) FROM joPostContacts),
                  (SELECT coalesce(max(id_session), 0) FROM joPostFilterSession)) INTO v_max;
  IF v_next <= v_max THEN
    PERFORM SequenceAdvance('post_session_seq', v_max);
    v_next := nextval('post_session_seq');
  END IF;
  OPEN c FOR SELECT v_next::integer AS NextNumberSession;
  RETURN c;
END
$$;
