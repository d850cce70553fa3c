SELECT tarvix_drop_routine('spSchColumns');
-- The module switches' later columns, added where a database lacks them.
CREATE FUNCTION spSchColumns() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  ALTER TABLE SCH ADD COLUMN IF NOT EXISTS CurrencyValue smallint;
  ALTER TABLE SCH ADD COLUMN IF NOT EXISTS bDateTask smallint;
END
$$;
