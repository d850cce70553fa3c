SELECT tarvix_drop_routine('SHEDULER_OCCURRENCE');
SELECT tarvix_drop_routine('SHEDULER_DUE');
-- The bookkeeping of the mailing schedules: when a schedule last ran and when
-- it was last saved (both NULL until then).
ALTER TABLE sheduler ADD COLUMN IF NOT EXISTS LastRun timestamp;
ALTER TABLE sheduler ADD COLUMN IF NOT EXISTS SavedAt timestamp;
-- The latest occurrence of a schedule not after p_at, or NULL when there is
-- none yet. Occurrences fall at DateBegin's time of day, from DateBegin on:
-- kind 1 (daily) every intVal days, or on the flagged weekdays when intVal is
-- below 1; kind 2 (weekly) on the flagged weekdays of every intVal-th week
-- counted from DateBegin's week; kind 3 (monthly) on day intVal of the
-- flagged months, the last day of a shorter month; kind 4 (once) DateBegin.
CREATE FUNCTION SHEDULER_OCCURRENCE(p_kind integer, p_val integer, p_begin timestamp, p_days smallint[],
                                    p_months smallint[], p_at timestamp)
RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_time interval;
  v_day date;
  v_first date;
  v_step integer := greatest(coalesce(p_val, 0), 1);
  v_last integer;
BEGIN
  IF p_begin IS NULL OR p_at IS NULL OR p_begin > p_at THEN
    RETURN NULL;
  END IF;
  IF p_kind = 4 THEN
    RETURN p_begin;
  END IF;
  v_time := p_begin - date_trunc('day', p_begin);
  v_first := p_begin::date;
  v_day := p_at::date;
  IF v_day + v_time > p_at THEN
    v_day := v_day - 1;
  END IF;
  -- At most ten years back: older occurrences no longer matter.
  WHILE v_day >= v_first AND v_day > p_at::date - 3700 LOOP
    IF v_day = v_first AND v_day + v_time < p_begin THEN
      RETURN NULL;
    END IF;
    IF p_kind = 1 THEN
      IF coalesce(p_val, 0) >= 1 THEN
        IF (v_day - v_first) % v_step = 0 THEN RETURN v_day + v_time; END IF;
      ELSIF coalesce(p_days[extract(isodow FROM v_day)::integer], 0) = 1 THEN
        RETURN v_day + v_time;
      END IF;
    ELSIF p_kind = 2 THEN
      IF coalesce(p_days[extract(isodow FROM v_day)::integer], 0) = 1
         AND ((date_trunc('week', v_day)::date - date_trunc('week', v_first)::date) / 7) % v_step = 0 THEN
        RETURN v_day + v_time;
      END IF;
    ELSIF p_kind = 3 THEN
      v_last := extract(day FROM date_trunc('month', v_day) + interval '1 month - 1 day')::integer;
      IF coalesce(p_months[extract(month FROM v_day)::integer], 0) = 1
         AND extract(day FROM v_day)::integer = least(coalesce(p_val, 1), v_last) THEN
        RETURN v_day + v_time;
      END IF;
    ELSE
      RETURN NULL;
    END IF;
    v_day := v_day - 1;
  END LOOP;
  RETURN NULL;
END
$$;
-- Whether mailing schedule s is due at p_now. A once schedule is due while it
-- never ran and its moment has come, or whenever the run names its task
-- (p_named); a repeating one when its latest occurrence is later than both
-- its last run and its last save, so that saving never fires an occurrence
-- already past and occurrences missed while no client ran count once. A
-- deleted schedule is never due.
CREATE FUNCTION SHEDULER_DUE(s sheduler, p_named boolean, p_now timestamp) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce(coalesce(s.FlagDelete, 0) = 0
     AND ((s.id_shguide = 4 AND (p_named OR (s.LastRun IS NULL AND s.DateBegin <= p_now)))
          OR (s.id_shguide <> 4 AND SHEDULER_OCCURRENCE(s.id_shguide, s.intVal, s.DateBegin,
                 ARRAY[s.Monday, s.Tuesday, s.Wednesday, s.Thursday, s.Friday, s.Saturday, s.Sunday],
                 ARRAY[s.month1, s.month2, s.month3, s.month4, s.month5, s.month6, s.month7, s.month8,
                       s.month9, s.month10, s.month11, s.month12], p_now)
               > greatest(coalesce(s.LastRun, '-infinity'), coalesce(s.SavedAt, '-infinity')))), false)
$$;
