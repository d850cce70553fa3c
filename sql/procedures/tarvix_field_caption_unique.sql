SELECT tarvix_drop_routine('tarvix_field_caption_unique');
-- No two contact fields share a caption, compared as the program compares
-- them everywhere (letter case and trailing blanks aside), however a caption
-- is written: a routine, a window or a statement of a login's own. Only the
-- captions a statement adds or changes are looked at, so a database that
-- holds two equal captions from before keeps working until one of them is
-- renamed. The test runs under the lock that every new contact field
-- takes, after the statement, so that two users writing the same caption at
-- once cannot both pass, and a statement that swaps two captions passes.
-- Refusal: SQLSTATE 23505.
CREATE FUNCTION tarvix_field_caption_unique() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_added text[];
  v_clash varchar;
BEGIN
  IF TG_OP = 'INSERT' THEN
    SELECT array_agg(DISTINCT lower(rtrim(n.Field_Name))) INTO v_added
      FROM field_caption_new n WHERE btrim(coalesce(n.Field_Name, '')) <> '';
  ELSE
    SELECT array_agg(DISTINCT lower(rtrim(n.Field_Name))) INTO v_added
      FROM field_caption_new n JOIN field_caption_old o ON o.id = n.id
     WHERE btrim(coalesce(n.Field_Name, '')) <> ''
       AND lower(rtrim(n.Field_Name)) IS DISTINCT FROM lower(rtrim(o.Field_Name));
  END IF;
  IF v_added IS NULL THEN
    RETURN NULL;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  SELECT min(rtrim(f.Field_Name)) INTO v_clash
    FROM Field_Name f
   WHERE lower(rtrim(f.Field_Name)) = ANY (v_added)
   GROUP BY lower(rtrim(f.Field_Name))
  HAVING count(*) > 1
   LIMIT 1;
  IF v_clash IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = format('Поле «%s» уже существует.', v_clash);
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER tarvix_field_caption_added AFTER INSERT ON Field_Name
  REFERENCING NEW TABLE AS field_caption_new
  FOR EACH STATEMENT EXECUTE FUNCTION tarvix_field_caption_unique();
CREATE TRIGGER tarvix_field_caption_changed AFTER UPDATE ON Field_Name
  REFERENCING OLD TABLE AS field_caption_old NEW TABLE AS field_caption_new
  FOR EACH STATEMENT EXECUTE FUNCTION tarvix_field_caption_unique();
