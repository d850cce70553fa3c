SELECT tarvix_drop_routine('FIND_NEXT_COLUMN');
-- The number for a new Contacts column of an element kind: one above every
-- number that a column (or a field row) of that kind already has, compared
-- without regard to case, and not below p_start; so no column kind + number
-- exists. Taken under the lock that every allocation of element numbers
-- shares; the caller adds the column in the same transaction.
CREATE FUNCTION FIND_NEXT_COLUMN(p_kind varchar, p_start integer DEFAULT 1, INOUT p_number integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
DECLARE
  k text := lower(btrim(coalesce(p_kind, '')));
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  SELECT greatest(coalesce(max(substr(n, length(k) + 1)::bigint), 0) + 1, coalesce(p_start, 1))
    INTO p_number
    FROM (SELECT lower(a.attname::text) AS n FROM pg_attribute a
           WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped
          UNION ALL
          SELECT lower(btrim(f.Field)) FROM Field_Name f) c
   WHERE left(n, length(k)) = k AND substr(n, length(k) + 1) ~ '^[0-9]{1,9}$';
END
$$;
