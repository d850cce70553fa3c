SELECT tarvix_drop_routine('FilterResultReplace');
-- Runs a saved filter for a user (ContactFilterHits, within the rights of
-- the connection's CRM user) and replaces this session's stored result of
-- it (FILTERS_RESULT rows keyed by FilterResultSession) by the contacts
-- found, in the order of the result; the results of sessions that have
-- ended go first (FilterResultsCleanup). Writes with the owner's rights, so
-- that no row rule is tested row by row; it writes only the session's own
-- rows, and only contacts the user sees. Returns what ContactFilterHits
-- returns.
CREATE FUNCTION FilterResultReplace(p_id_filters integer, p_id_user integer, p_KOL_STEP_SHOW integer DEFAULT 0,
                                    OUT ids integer[], OUT steps integer[], OUT conditioned boolean)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_session constant text := FilterResultSession();
BEGIN
  SELECT h.ids, h.steps, h.conditioned INTO ids, steps, conditioned
    FROM ContactFilterHits(p_id_filters, p_id_user, coalesce(p_KOL_STEP_SHOW, 0)) h;
  PERFORM FilterResultsCleanup();
  -- Two connections of one program running the same filter replace its
  -- rows one after the other.
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.filters_result.' || v_session), p_id_filters);
  DELETE FROM FILTERS_RESULT r WHERE r.crm_session = v_session AND r.id_filters = p_id_filters;
  INSERT INTO FILTERS_RESULT (id_filters, id_contacts, crm_session)
  SELECT p_id_filters, u.id, v_session FROM unnest(ids) WITH ORDINALITY u(id, n) ORDER BY u.n;
END
$$;
