SELECT tarvix_drop_routine('mgForContacts');
-- The text of the guide value whose id, written as text, is the argument,
-- deleted or not; '' when there is none.
CREATE FUNCTION mgForContacts(p_IntAsStrGuide varchar)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (
    SELECT coalesce((SELECT mg.Value FROM MultiGuide mg WHERE mg.id::text = trim(p_IntAsStrGuide) LIMIT 1), '')::varchar);
END
$$;
