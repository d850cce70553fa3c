-- The template's version rows: read by all, written by the administrators'
-- logins, and by an ordinary login only through tarvix_version_checked and
-- tarvix_version_schedule.
DO $template_rows$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['tversionnumber', 'tversionnumberupdate'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON %I FROM tarvix_user', t);
  END LOOP;
END
$template_rows$;
