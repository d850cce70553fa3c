SELECT tarvix_drop_routine('FilterEvaluate');
-- Runs a saved filter for a user and stores what it finds as this
-- session's FILTERS_RESULT rows of the filter (FilterResultReplace), in the
-- order of the result: the contacts that ContactFilterHits finds within the
-- rights of the connection's CRM user, each with the step that found it, and
-- whether any step has a condition.
-- Date conditions refer to the day of the run; the candidates of older runs
-- (the filter's filters_contacts rows) are removed. Reads no row of a
-- contact: a caller that only asks whether the filter found anything counts
-- `ids`, and the grid reads the stored result (SELECT_CONTACTS_REFRESHFILTER).
CREATE FUNCTION FilterEvaluate(p_id_filters integer, p_id_user integer, p_KOL_STEP_SHOW integer DEFAULT 0,
                               OUT ids integer[], OUT steps integer[], OUT conditioned boolean)
LANGUAGE plpgsql AS $$
BEGIN
  -- Date conditions refer to the day of the run.
  UPDATE filters f SET
    ResultDate = getdate() + make_interval(days => coalesce(f.DeltaDay, 0)),
    Field_CRReal = '''' || to_char(getdate() + make_interval(days => coalesce(f.DeltaDay, 0)), 'FMDD/FMMM/YYYY') || ''''
   WHERE f.id_filtersname = p_id_filters AND left(f.cr, 1) = '{';
  DELETE FROM filters_contacts WHERE id_filters = p_id_filters;

  SELECT h.ids, h.steps, h.conditioned INTO ids, steps, conditioned
    FROM FilterResultReplace(p_id_filters, p_id_user, coalesce(p_KOL_STEP_SHOW, 0)) h;
END
$$;
