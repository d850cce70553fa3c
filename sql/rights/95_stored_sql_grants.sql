-- The card, page and guide scripts: users write them as far as the trigger
-- tarvix_stored_sql allows (40_stored_sql.sql), after the general rights made
-- them read only.
DO $grants$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['contacts_sqlscript', 'page_sqlscript', 'multiguide_sqlscript'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON %I TO tarvix_user', t);
  END LOOP;
END
$grants$;
